#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// ctest hands the window tests their environment as one list (TRESOLINE_CTEST first);
// a variable lost on the way leaves the screenshots folder empty without any failure,
// or lets a sanitized run stop on the toolkit's leaks.
TEST(WindowTestEnvironment, CtestPassesEveryVariable)
{
    if (qEnvironmentVariableIsEmpty("TRESOLINE_CTEST"))
        GTEST_SKIP() << "run outside ctest";
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    EXPECT_TRUE(qgetenv("ASAN_OPTIONS").contains("detect_leaks=0")) << qgetenv("ASAN_OPTIONS").constData();
    const QString dir = qEnvironmentVariable("TRESOLINE_SCREENSHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "the window tests' screenshots would not be saved";
    ASSERT_TRUE(QDir().mkpath(dir)) << dir.toStdString();
    QFile probe(dir + QStringLiteral("/.ecriture-possible"));
    EXPECT_TRUE(probe.open(QIODevice::WriteOnly)) << dir.toStdString();
    probe.remove();
}

// One QApplication for every window test of the executable. Window tests never
// need a display, also when ctest only lists them.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
