#pragma once

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A reader that owes nothing to the program: a script of tests/export/readers (Python,
// or Node for ".mjs" with the packages scripts/setup installs there), given the file
// and any further arguments, that prints what it read as JSON.
inline QJsonObject lireAvec(const QString &AScript, const QString &AFichier,
                            const QStringList &AArguments = {})
{
    QProcess p;
    const bool node = AScript.endsWith(QLatin1String(".mjs"));
    const QString installe = node ? QStringLiteral("/usr/bin/node") : QStringLiteral("/usr/bin/python3");
    const QString programme = QFileInfo::exists(installe) ? installe
        : node                                            ? QStringLiteral("node")
                                                          : QStringLiteral("python3");
    p.start(programme,
            QStringList{ QStringLiteral(TRESOLINE_SOURCE_DIR "/tests/export/readers/") + AScript, AFichier }
                + AArguments);
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray erreurs = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << AScript.toStdString() << ": " << erreurs.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
