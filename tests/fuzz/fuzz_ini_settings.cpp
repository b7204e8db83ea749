// The settings file datas/Tresoline.ini, whatever it holds (a user may edit it): the
// inactivity delay read is within its bounds, and the automatic synchronisation's
// settings written are read back as written.
#include "FuzzHome.h"
#include "app/IniSettings.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

// Each fuzz input becomes the whole settings file before it is read. The checks then confirm that
// the delay read stays in range and that both automatic synchronisation settings survive a write
// and a fresh read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The folder and file path are computed once per process. Every run rewrites the same file
    // under the fuzz home's "ini/" folder.
    static const QString prog = FuzzHome::instance().home() + QStringLiteral("ini/");
    static const QString chemin = IniSettings::CheminIniTresoline(prog);
    {
        // Truncate removes everything from the previous input. The inner scope closes the file
        // before IniSettings opens it.
        QFile fichier(chemin);
        if (!fichier.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzzEchec("fuzz_ini_settings", QStringLiteral("cannot write ") + chemin);
        fichier.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    const IniSettings ini(prog);
    const int minutes = ini.fermetureInactiviteMinutes();
    fuzzVerifier(minutes >= 0 && minutes <= IniSettings::kFermetureInactiviteMax, "fuzz_ini_settings",
                 QStringLiteral("inactivity delay ") + QString::number(minutes));
    const bool actif = ini.synchroAutoActif();
    const QString heure = ini.synchroAutoHeure();

    // Writing the opposite of the value just read guarantees that the write changes the file.
    // Reading back through a new IniSettings(prog) takes the value from disk, not from this
    // object.
    ini.setSynchroAutoActif(!actif);
    fuzzVerifier(IniSettings(prog).synchroAutoActif() == !actif, "fuzz_ini_settings",
                 QStringLiteral("automatic synchronisation switch not read back"));
    // A fixed time keeps the check independent of the fuzzed file. The old value, heure, only
    // appears in the failure message.
    const QString nouvelle = QStringLiteral("06:30");
    ini.setSynchroAutoHeure(nouvelle);
    const QString relue = IniSettings(prog).synchroAutoHeure();
    fuzzVerifier(relue == nouvelle, "fuzz_ini_settings",
                 QStringLiteral("time written 06:30, read ") + relue + QStringLiteral(" (was ") + heure
                     + QLatin1Char(')'));
    return 0;
}
