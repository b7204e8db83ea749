// bridge-sim: serves a scenario of bank data with the Bridge v3 API on a local port.
#include "BridgeSimServer.h"
#include "Scenario.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gathers every command-line setting before anything is built; absent options keep these defaults,
// and main copies the fields into the scenario and server in a fixed order.
struct Options
{
    std::string host = "127.0.0.1";
    // Passed unchanged to BridgeSimServer::start; main prints the port that start returns, so with
    // 0 the printed port is the one actually bound.
    int port = 0;
    std::string scenario = "demo";
    std::string scenarioDir = BRIDGE_SIM_SCENARIO_DIR;
    // A non-empty value makes makeScenario generate data instead of loading the named scenario;
    // its syntax is only checked there, after argument parsing has succeeded.
    std::string generate; // "NxM"
    // Left empty, makeScenario uses the local current day; a value that RelativeDate::parseIso
    // rejects makes makeScenario throw.
    std::string today;    // yyyy-mm-dd, reference day of relative dates
    // Only the leading slash and the '=' are checked while parsing; main reads each local file
    // after the scenario is built, so an unreadable file is reported then, with exit code 1.
    std::vector<std::pair<std::string, std::string>> staticFiles; // path, local file
    std::vector<bridgesim::FaultRule> faults;
    // Stays empty unless --rate-limit is given; main hands the optional to setRateLimits either
    // way.
    std::optional<bridgesim::RateLimits> rateLimits;
    bridgesim::BridgeSimServer::Order order = bridgesim::BridgeSimServer::Order::NewestFirst;
    // Only meaningful with Order::Shuffled; it stays 0 when "shuffled" is given without a seed.
    std::uint64_t orderSeed = 0;
    bridgesim::BridgeSimServer::DateBounds dateBounds = bridgesim::BridgeSimServer::DateBounds::Inclusive;
    // parseArguments rejects values below 1, so 0 here can only mean the option was absent, and
    // main then leaves the scenario's own lifetime in place.
    int tokenLifetimeSeconds = 0; // 0: the scenario's
    // Set by --help or -h; parsing continues, and main checks for parse errors before this flag,
    // so "--help --bogus x" still exits with code 2.
    bool help = false;
};

// Printed to stdout with exit 0 for --help, and to stderr after the error message with exit 2 when
// parsing fails.
const char *const kUsage =
    "Usage : bridge-sim [--port N] [--host 127.0.0.1] [--scenario NOM|CHEMIN.json]\n"
    "                   [--scenarios-dir DOSSIER] [--generate NxM] [--today aaaa-mm-jj]\n"
    "                   [--static /chemin=fichier]... [--fault PANNE]...\n"
    "                   [--rate-limit published|user=60/60,token=10/60,application=2000/300]\n"
    "                   [--order newest|oldest|shuffled[:GRAINE]] [--date-bounds inclusive|exclusive]\n"
    "                   [--token-lifetime SECONDES]\n"
    "  --port 0 (par defaut) choisit un port libre ; la premiere ligne affichee est \"PORT n\".\n"
    "  --generate 20x5000 sert 20 comptes de 5000 transactions chacun (mesures).\n"
    "  --static /tresoline-version.txt=version.txt sert ce fichier sur ce chemin.\n"
    "  --fault status=503@/v3/providers,times=2,retry-after=5 ; delay=200000@/v3/aggregation/accounts ;\n"
    "          malformed@/v3/aggregation/items ; html=502@/v3/providers ; loop@/v3/aggregation/transactions,page=2\n"
    "          (options : times, page, account, retry-after, method).\n"
    "  --rate-limit published refuse (429 sans Retry-After) ce qui depasse les limites publiees :\n"
    "          60 requetes par utilisateur en 60 s, 10 jetons par utilisateur en 60 s, 2000 requetes en 5 min.\n"
    "  --order ordre des listes de transactions (par defaut newest : les plus recentes d'abord).\n"
    "  --date-bounds min_date et max_date incluent (par defaut) ou excluent le jour donne.\n"
    "  --token-lifetime duree de vie des jetons en secondes (par defaut celle du scenario).\n";

// "newest", "oldest" or "shuffled" with an optional ":seed".
bool parseOrder(const std::string &value, Options &options)
{
    using Order = bridgesim::BridgeSimServer::Order;
    // Without a colon, find returns npos and substr(0, npos) keeps the whole value, so "oldest"
    // yields the name "oldest".
    const auto colon = value.find(':');
    const std::string name = value.substr(0, colon);
    // A seed suffix is accepted only after "shuffled"; "newest:5" falls through to the final else
    // and is refused.
    if (name == "newest" && colon == std::string::npos) {
        options.order = Order::NewestFirst;
    } else if (name == "oldest" && colon == std::string::npos) {
        options.order = Order::OldestFirst;
    } else if (name == "shuffled") {
        options.order = Order::Shuffled;
        if (colon != std::string::npos) {
            try {
                std::size_t used = 0;
                // stoull stops at the first non-digit, so used must cover every character after
                // the colon: "shuffled:12x" parses 2 of 3 characters and fails, while "shuffled:"
                // throws and also returns false.
                options.orderSeed = std::stoull(value.substr(colon + 1), &used);
                if (used != value.size() - colon - 1)
                    return false;
            } catch (const std::exception &) {
                return false;
            }
        }
    } else {
        return false;
    }
    return true;
}

bool parseArguments(int argc, char **argv, Options &options, std::string &error)
{
    // Every option other than --help and -h consumes the next argument as its value, even one that
    // starts with "--"; repeated scalar options keep the last value, while --static and --fault
    // accumulate.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        // An option given as the last argument has no value to take, so parsing stops here.
        if (i + 1 >= argc) {
            error = "valeur manquante apres " + name;
            return false;
        }
        const std::string value = argv[++i];
        if (name == "--port") {
            try {
                // stoi parses a leading number, so "8080x" gives 8080; non-numeric or out-of-range
                // text throws and becomes -1 so the range check below rejects it.
                options.port = std::stoi(value);
            } catch (const std::exception &) {
                options.port = -1;
            }
            if (options.port < 0 || options.port > 65535) {
                error = "port invalide : " + value;
                return false;
            }
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--scenario") {
            options.scenario = value;
        } else if (name == "--scenarios-dir") {
            options.scenarioDir = value;
        } else if (name == "--generate") {
            options.generate = value;
        } else if (name == "--today") {
            options.today = value;
        } else if (name == "--static") {
            const auto equal = value.find('=');
            // For example "/v.txt=version.txt" gives the served path "/v.txt" and the local file
            // "version.txt"; the file part may be empty.
            if (equal == std::string::npos || equal == 0 || value[0] != '/') {
                error = "--static attend /chemin=fichier : " + value;
                return false;
            }
            options.staticFiles.emplace_back(value.substr(0, equal), value.substr(equal + 1));
        } else if (name == "--rate-limit") {
            try {
                // Syntax errors come back as std::invalid_argument, whose message is reported as
                // is.
                options.rateLimits = bridgesim::RateLimits::parse(value);
            } catch (const std::invalid_argument &invalid) {
                error = invalid.what();
                return false;
            }
        } else if (name == "--order") {
            if (!parseOrder(value, options)) {
                error = "--order attend newest, oldest ou shuffled[:graine] : " + value;
                return false;
            }
        } else if (name == "--date-bounds") {
            if (value != "inclusive" && value != "exclusive") {
                error = "--date-bounds attend inclusive ou exclusive : " + value;
                return false;
            }
            options.dateBounds = value == "exclusive" ? bridgesim::BridgeSimServer::DateBounds::Exclusive
                                                      : bridgesim::BridgeSimServer::DateBounds::Inclusive;
        } else if (name == "--token-lifetime") {
            try {
                options.tokenLifetimeSeconds = std::stoi(value);
            } catch (const std::exception &) {
                options.tokenLifetimeSeconds = -1;
            }
            // Values of 0 or below are refused, which keeps 0 free to mean "use the scenario's
            // lifetime" in main.
            if (options.tokenLifetimeSeconds < 1) {
                error = "--token-lifetime attend un nombre de secondes : " + value;
                return false;
            }
        } else if (name == "--fault") {
            try {
                // Each --fault adds one rule; main registers them with addFault in command-line
                // order.
                options.faults.push_back(bridgesim::FaultRule::parse(value));
            } catch (const std::invalid_argument &invalid) {
                error = invalid.what();
                return false;
            }
        } else {
            error = "option inconnue : " + name;
            return false;
        }
    }
    return true;
}

// Builds the scenario from the options: resolves the reference day, then either loads the named
// scenario from the directory or generates N accounts of M transactions.
bridgesim::Scenario makeScenario(const Options &options)
{
    // The local day is taken first and replaced only when --today is given and parses.
    std::chrono::year_month_day today = bridgesim::RelativeDate::localToday();
    if (!options.today.empty() && !bridgesim::RelativeDate::parseIso(options.today, today))
        throw std::runtime_error("--today attend une date aaaa-mm-jj : " + options.today);
    // Relative dates are resolved against this day for both loaded and generated scenarios.
    const bridgesim::RelativeDate dates(today);
    if (options.generate.empty())
        return bridgesim::Scenario::load(options.scenario, options.scenarioDir, dates);
    int accounts = 0;
    int perAccount = 0;
    char tail = 0;
    // The trailing %c catches any extra characters: "20x5000" converts 2 fields and passes,
    // "20x5000k" converts 3 and is refused; at least one account is required, but 0 transactions
    // per account is allowed.
    if (std::sscanf(options.generate.c_str(), "%dx%d%c", &accounts, &perAccount, &tail) != 2 || accounts < 1
        || perAccount < 0)
        throw std::runtime_error("--generate attend NxM, par exemple 20x5000 : " + options.generate);
    return bridgesim::Scenario::generated(accounts, perAccount, dates);
}

// Reads the whole file in binary mode, so served bytes match the file exactly, line endings
// included.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("fichier illisible : " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::string error;
    // Argument errors exit with 2, distinct from the 1 used for runtime failures below.
    if (!parseArguments(argc, argv, options, error)) {
        std::cerr << "bridge-sim : " << error << "\n" << kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }

    // Wait for SIGINT / SIGTERM on this thread; the server threads must not take them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created afterwards inherit this mask, so it has to be set before server.start;
    // sigwait below can only receive signals that are blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        bridgesim::Scenario scenario = makeScenario(options);
        // These values are read before the scenario is moved into the server, since the moved-from
        // object is not used afterwards.
        const bridgesim::Scenario::Settings settings = scenario.settings();
        const std::size_t transactions = scenario.transactionCount();
        const std::size_t users = scenario.users().size();
        bridgesim::BridgeSimServer server(std::move(scenario));
        for (const auto &[path, file] : options.staticFiles)
            server.setStaticFile(path, readFile(file));
        for (const bridgesim::FaultRule &fault : options.faults)
            server.addFault(fault);
        // Called even when no limit was given, passing the empty optional.
        server.setRateLimits(options.rateLimits);
        server.setTransactionOrder(options.order, options.orderSeed);
        server.setDateBounds(options.dateBounds);
        if (options.tokenLifetimeSeconds > 0)
            server.setTokenLifetime(std::chrono::seconds(options.tokenLifetimeSeconds));
        // A negative result means the host and port could not be listened on.
        const int port = server.start(options.host, options.port);
        if (port < 0) {
            std::cerr << "bridge-sim : impossible d'ecouter sur " << options.host << ":" << options.port << "\n";
            return 1;
        }
        // std::endl flushes, so a parent process reading stdout gets the "PORT n" line
        // immediately, as the first line of output.
        std::cout << "PORT " << port << std::endl;
        std::cout << "Scenario " << settings.name << " : " << users << " utilisateur(s), " << transactions
                  << " transaction(s) ; Client-Id=" << settings.clientId << " Client-Secret=" << settings.clientSecret
                  << " ; premier utilisateur=" << server.firstExternalUserId() << "\n"
                  << "Adresse : " << server.baseUrl() << std::endl;
        int received = 0;
        // Blocks this thread until SIGINT or SIGTERM arrives, then stops the server before exiting
        // with 0.
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception &failure) {
        std::cerr << "bridge-sim : " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
