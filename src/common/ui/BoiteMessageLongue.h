#pragma once

#include <QDialog>
#include <QMessageBox>

class QPlainTextEdit;

// A message too tall for a message box on the user's screen (the consent alert or the
// summary of a synchronisation of two hundred accounts): the text scrolls inside a
// dialog that fits the screen, its buttons always visible.
class BoiteMessageLongue final : public QDialog
{
    Q_OBJECT

public:
    // Yes | No asks (No is the default); otherwise one OK button.
    BoiteMessageLongue(QWidget *owner, QMessageBox::Icon AIcone, const QString &ATitre, const QString &ATexte,
                       QMessageBox::StandardButtons ABoutons);

    // Whether the text would make a message box taller than the place allows.
    static bool tropLongue(const QString &ATexte, const QRect &APlace, const QFont &APolice);
    // The place the dialog may take: most of the screen's available area.
    static QSize tailleDans(const QSize &ASouhait, const QRect &APlace);

    QString texte() const;
    QPlainTextEdit *zoneTexte() const { return m_texte; }

private:
    QPlainTextEdit *m_texte = nullptr;
};
