// The bank catalogue and its cache (BridgeProviders): any catalogue pages Bridge may
// send, through the real page walk, then the rebuild of the cache and its reading
// back. A load that ends on Bridge's last page is what the cache then holds (each
// bank once, the first of its id kept, names cut to their column); a cut load leaves
// the previous cache as it was.
#include "FuzzBridge.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"

#include <QByteArray>
#include <QMap>

#include <cstddef>
#include <cstdint>

namespace {

struct Banque
{
    QString nom;
    QString pays;
    bool operator==(const Banque &) const = default;
};

QMap<int, Banque> parId(const std::vector<ProviderBridge> &ACatalogue)
{
    QMap<int, Banque> banques;
    for (const ProviderBridge &p : ACatalogue) {
        if (!banques.contains(p.ID))
            banques.insert(p.ID, { p.name, p.country_code });
    }
    return banques;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzBridge &bridge = FuzzBridge::instance();
    bridge.nouveauRun(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    DataModule &dm = bridge.dm();
    BridgeProviders providers(dm);

    providers.ChargerProvidersDepuisCache();
    const QMap<int, Banque> avant = parId(dm.bridge().providers);
    bool complet = false;
    const int n = providers.ChargerTousLesProviders(&complet);
    const QMap<int, Banque> charges = parId(dm.bridge().providers);
    fuzzVerifier(n == static_cast<int>(dm.bridge().providers.size()), "fuzz_providers",
                 QStringLiteral("count given differs from the catalogue"));
    for (const ProviderBridge &p : dm.bridge().providers)
        fuzzVerifier(p.name.size() <= BridgeProviders::kLongueurNom, "fuzz_providers",
                     QStringLiteral("name too long"));

    const int enregistres = providers.EnregistrerProvidersDansCache();
    fuzzVerifier(complet || enregistres == 0, "fuzz_providers", QStringLiteral("a cut load was saved"));
    providers.ChargerProvidersDepuisCache();
    const QMap<int, Banque> relus = parId(dm.bridge().providers);
    if (complet) {
        // INSERT OR IGNORE: the banks already cached keep their stored name.
        QMap<int, Banque> attendus = avant;
        for (auto it = charges.cbegin(); it != charges.cend(); ++it) {
            if (!attendus.contains(it.key()))
                attendus.insert(it.key(), it.value());
        }
        fuzzVerifier(relus == attendus, "fuzz_providers", QStringLiteral("cache differs from the load"));
    } else {
        fuzzVerifier(relus == avant, "fuzz_providers", QStringLiteral("cut load changed the cache"));
    }
    for (auto it = relus.cbegin(); it != relus.cend(); ++it)
        (void)providers.ResoudreNomBanque(QString::number(it.key()));
    (void)providers.ResoudreNomBanque(QString::fromUtf8(
        reinterpret_cast<const char *>(data), static_cast<qsizetype>(std::min<std::size_t>(size, 40))));
    // Now and then the cache starts again from nothing, as on a new installation.
    if (relus.size() > 200 || (size > 0 && data[0] == '!'))
        providers.ReinitialiserCacheProviders();
    return 0;
}
