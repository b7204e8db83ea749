/*
 * Runs a slot's work so that no exception reaches the Qt event loop. A failure is logged as an
 * ERREUR operation with status ECHEC, shown as an error dialog, and makes run return false.
 */
#include "common/ui/SlotGuard.h"

#include "common/ErreurTexte.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"

#include <QApplication>

#include <exception>

namespace {

void report(DataModule &dm, const QString &source, const QString &message) noexcept
{
    try {
        // The busy cursor is removed before the error dialog so the dialog shows the normal
        // pointer.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        dm.LogOperation(QStringLiteral("ERREUR"), message, QStringLiteral("ECHEC"), source);
        dm.dialogs().error(QStringLiteral("Erreur"), message);
    } catch (...) {
        // Nothing more can be done; the event loop must keep running.
    }
}

} // namespace

bool SlotGuard::run(DataModule &dm, const QString &source, const std::function<void()> &work) noexcept
{
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        report(dm, source, ErreurTexte(e));
    } catch (...) {
        report(dm, source, QStringLiteral("Erreur inattendue"));
    }
    return false;
}
