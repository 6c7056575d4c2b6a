// Timings of the keys page on a project of 10,000 keys: opening the page, a search refill and
// one keystroke of a number edit.

#include <chrono>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uFrmProject.h"
#include "ui/uKeysGrid.h"
#include "ui/uPgKeys.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds since t0, on the steady clock so that a change of the system time cannot skew
// a timing.
double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Builds the project in an in-memory database: count keys numbered K1 to Kcount, each with a
// description made from its number without the K (K12 gets "Office 12") and the same cuts. Each
// key is marked Modified before the single SaveChangedKeys at the end.
void Fill(TPwFile* file, int count)
{
    file->NewFile(QStringLiteral(":memory:"));
    file->SetInfo(QStringLiteral("SystemType"), QStringLiteral("Inline_Generic"));
    QStringList numbers;
    for (int i = 1; i <= count; ++i)
        numbers << QStringLiteral("K%1").arg(i);
    file->InsertKeys(-1, numbers);
    for (const auto& key : file->Keys) {
        key->Description = QStringLiteral("Office ") + key->Number.mid(1);
        key->Cuts = QStringLiteral("246135");
        key->Modified = true;
    }
    file->SaveChangedKeys();
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the windows be created and painted without a display; a platform
    // the caller set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Settings kept under HOME go to a temporary folder that is removed when the program ends.
    qputenv("HOME", QDir(home.path()).absolutePath().toUtf8());
    QApplication app(argc, argv);
    benchglobal::Create();
    benchtargets::TTargets& targets = benchtargets::Targets();
    {
        TPwFile* file = Global->File();
        const int count = 10000;
        auto t0 = Clock::now();
        Fill(file, count);
        std::printf("project of %d keys made in %.3f s\n", count, Since(t0));

        // The project window creates its pages and fills them once.
        t0 = Clock::now();
        auto project = TfrmPwBase::Create<TfrmProject>();
        project->resize(1100, 700);
        project->show();
        // Runs the pending show and paint events, so the timing includes the first paint.
        QApplication::processEvents();
        const double create = Since(t0);
        std::printf("project window with its pages created and shown in %.4f s (target below 0.5 s)\n", create);
        targets.AtMost("project window with its pages created and shown", create, 0.5, "s");

        // Opening: the page reloads on activation and paints.
        t0 = Clock::now();
        // The tab is opened by clicking its button, the way a user opens it.
        project->findChild<QPushButton*>(QStringLiteral("btnKeysTab"))->click();
        QApplication::processEvents();
        const double open = Since(t0);
        TpgKeys* page = project->KeysPage();
        std::printf("keys page opened in %.4f s (target below 0.5 s), %zu rows\n", open,
                    page->KeysGrid()->Items.size());
        targets.AtMost("keys page opened", open, 0.5, "s");

        // A search refill, as the search timer runs it, with the repaint.
        page->findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(QStringLiteral("office 12"));
        // The search text is set before t0, so only the refill and repaint are timed; calling
        // tmrUpdateTimer directly avoids waiting for the timer.
        t0 = Clock::now();
        page->tmrUpdateTimer();
        QApplication::processEvents();
        const double search = Since(t0);
        std::printf("search refill in %.4f s (target below 0.1 s), %zu rows\n", search, page->KeysGrid()->Items.size());
        targets.AtMost("search refill", search, 0.1, "s");

        // With the search cleared, the refill takes in every key, the page's largest fill.
        page->findChild<QLineEdit*>(QStringLiteral("edtSearch"))->clear();
        t0 = Clock::now();
        page->tmrUpdateTimer();
        QApplication::processEvents();
        const double all = Since(t0);
        std::printf("refill of all keys in %.4f s (target below 0.1 s), %zu rows\n", all,
                    page->KeysGrid()->Items.size());
        targets.AtMost("refill of all keys", all, 0.1, "s");

        // One keystroke of a number edit: the duplicate check and the number index.
        TKeysGrid* grid = page->KeysGrid();
        // A row in the middle of the grid, 5,000 for 10,000 keys, so the edit is not at either
        // end.
        const QModelIndex index = grid->model()->index(count / 2, 0);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        // If the grid's editor is not a line edit, the edit timings are skipped and no target is
        // checked.
        if (editor) {
            t0 = Clock::now();
            editor->setText(QStringLiteral("K5000X"));
            std::printf("one keystroke of a number edit in %.4f s\n", Since(t0));
            t0 = Clock::now();
            grid->CommitEdit();
            std::printf("writing the edited key in %.4f s\n", Since(t0));
        }
        // The window is destroyed while the file it shows is still open, then the file is closed.
        project.reset();
        file->CloseFile();
    }
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    // The value Finish returns becomes the exit status of the benchmark.
    return targets.Finish();
}
