#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/TestUtil.h"

// The installed layout is what users and packagers see: the program beside its phrases, a link in bin/, and
// every installed path in the manifest, so that an uninstall from it leaves nothing behind.
TEST(Install, EveryInstalledPathIsInTheManifestAndTheLinkRunsTheProgram)
{
    if (!QFileInfo(QStringLiteral(PW_CMAKE_COMMAND)).isExecutable())
        GTEST_SKIP() << "cmake is not at " << PW_CMAKE_COMMAND;
    pwtest::TempDir dir;
    const QString prefix = dir.File("prefix");
    const QString manifest = QStringLiteral(PW_BINARY_DIR "/install_manifest.txt");

    QProcess install;
    install.start(QStringLiteral(PW_CMAKE_COMMAND),
                  {"--install", QStringLiteral(PW_BINARY_DIR), "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    QFile list(manifest);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList listed = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const char* path : {"/lib/pellwick/pellwick", "/lib/pellwick/pwk.lng", "/bin/pellwick"})
        EXPECT_TRUE(listed.contains(prefix + path)) << path << " is not in the manifest";

    const QFileInfo link(prefix + "/bin/pellwick");
    ASSERT_TRUE(link.isSymLink());
    EXPECT_EQ(QFileInfo(link.symLinkTarget()).canonicalFilePath(),
              QFileInfo(prefix + "/lib/pellwick/pellwick").canonicalFilePath());

    // Started through the link, without a display, the installed program answers as the built one does.
    QProcess run;
    run.setProcessEnvironment([&] {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.Path());
        env.remove("DISPLAY");
        return env;
    }());
    run.start(link.filePath(), {"auto"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 2);
    EXPECT_EQ(run.readAllStandardOutput(), "JSON File Name Expected as Parameter 2\n");
}
