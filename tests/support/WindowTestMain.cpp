#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// ctest hands the window tests their environment as one list (TRESOLINE_CTEST first);
// a variable lost on the way leaves the screenshots folder empty without any failure,
// or lets a sanitized run stop on the toolkit's leaks. Empty when all arrived.
QString environnementIncomplet()
{
    if (qgetenv("QT_QPA_PLATFORM") != QByteArray("offscreen"))
        return QStringLiteral("QT_QPA_PLATFORM n'est pas offscreen");
    if (!qgetenv("ASAN_OPTIONS").contains("detect_leaks=0"))
        return QStringLiteral("ASAN_OPTIONS sans detect_leaks=0");
    const QString dir = qEnvironmentVariable("TRESOLINE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return QStringLiteral("dossier des captures absent : ") + dir;
    QFile probe(dir + QStringLiteral("/.ecriture-possible"));
    if (!probe.open(QIODevice::WriteOnly))
        return QStringLiteral("dossier des captures non inscriptible : ") + dir;
    probe.remove();
    return {};
}

} // namespace

// One QApplication for every window test of the executable. Window tests never
// need a display, also when ctest only lists them.
int main(int argc, char **argv)
{
    // Under ctest every window test checks that its whole environment arrived.
    if (!qEnvironmentVariableIsEmpty("TRESOLINE_CTEST")) {
        const QString manque = environnementIncomplet();
        if (!manque.isEmpty()) {
            std::fprintf(stderr, "environnement des tests de fenetres incomplet : %s\n", qPrintable(manque));
            return 1;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
