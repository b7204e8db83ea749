#pragma once

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A reader that owes nothing to the program: a Python script of tests/export/readers,
// given the file and any further arguments, that prints what it read as JSON.
inline QJsonObject lireAvec(const QString &AScript, const QString &AFichier,
                            const QStringList &AArguments = {})
{
    QProcess p;
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    p.start(python,
            QStringList{ QStringLiteral(TRESOLINE_SOURCE_DIR "/tests/export/readers/") + AScript, AFichier }
                + AArguments);
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray erreurs = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << AScript.toStdString() << ": " << erreurs.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
