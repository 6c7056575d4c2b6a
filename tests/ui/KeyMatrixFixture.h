#pragma once

#include <memory>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QString>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "tests/WindowFixture.h"
#include "ui/uKeyMatrix.h"
#include "ui/uPgKeyMatrix.h"

namespace pwtest {

// The office example as a coded project of the real generic inline type, shown on a matrix page.
// Keys GMK, MK1, MK2, 101-103, 201-204 are the rows, locks 101-103, 201-204 the columns.
class TKeyMatrixTest : public TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        FRegistries = std::make_unique<TKeptRegistries>();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
        ImportJsonOrder(QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"));
        Type()->GenerateBittings();
        Page = TfrmPwBase::Create<TpgKeyMatrix>();
        Page->resize(900, 600);
        Page->RefreshPage();
        Page->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        Page.reset();
        TfrmPwBase::SetModalRunner(nullptr);
        File()->CloseFile();
        FRegistries.reset();
        TWindowTest::TearDown();
    }

    // The program's own phrases in place of the fixture's empty ones, for tests that read texts.
    static void UseRealPhrases()
    {
        delete Translator;
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
    }

    TPwFile* File() const { return Global->File(); }
    TSystemType* Type() const { return File()->GetSystemType(); }
    TKeyMatrix* M() const { return Page->Matrix(); }
    RKey* Key(const char* number) const { return File()->FindKeyByNumber(QString::fromLatin1(number)); }
    RLock* Lock(const char* number) const { return File()->FindLockByNumber(QString::fromLatin1(number)); }
    bool Linked(const char* key, const char* lock) const { return File()->HasKeyLock(Key(key)->ID, Lock(lock)->ID); }
    // Grid column and row of a key and lock in the present layout.
    QPoint CellOf(const RKey* key, const RLock* lock) const
    {
        const int k = key ? key->Order + 1 : 0;
        const int l = lock ? lock->Order + 1 : 0;
        return M()->SwapKeysAndLocks() ? QPoint(k, l) : QPoint(l, k);
    }
    QPoint CellOf(const char* key, const char* lock) const { return CellOf(Key(key), Lock(lock)); }

    void Mouse(QEvent::Type type, const QPoint& cell, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at = QRectF(M()->CellRect(cell.x(), cell.y())).center();
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, M()->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(M()->viewport(), &e);
        // What the mouse asked for is done once its handler is left.
        QCoreApplication::processEvents();
    }
    void Click(const QPoint& cell, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, cell, modifiers);
        Mouse(QEvent::MouseButtonRelease, cell, modifiers);
    }
    QImage Grab() const { return M()->viewport()->grab().toImage(); }

    std::unique_ptr<TpgKeyMatrix> Page;

private:
    std::unique_ptr<TKeptRegistries> FRegistries;
};

} // namespace pwtest
