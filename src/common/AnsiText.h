#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// Windows-1252 text, the "ANSI" form that accounting software reads. A character
// the code page cannot hold becomes '?'.
namespace AnsiText {

QByteArray encode(const QString &text);
// Appends the text encoded, for writers that build a whole file in one buffer.
void append(QByteArray &out, QStringView text);
// The same with each line break inside the text (CR LF, CR or LF) written as one
// space, and any other control character but the tab as a space, for a value that must
// stay on its line of a text file.
void appendOnOneLine(QByteArray &out, QStringView text);
QString decode(const QByteArray &bytes);
// Each line followed by CR LF, the whole encoded in Windows-1252.
QByteArray encodeLines(const QStringList &lines);

} // namespace AnsiText
