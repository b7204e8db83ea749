#pragma once

#include "FuzzHome.h"
#include "ServeurScripte.h"

#include <QByteArray>

// The fuzz home's data module talking to a scripted loopback server: the Bridge client
// runs for real (libcurl, transport, page walk) against answers the input describes.
// Waits between attempts are skipped and the time-outs short.
class FuzzBridge final
{
public:
    static FuzzBridge &instance();

    DataModule &dm() { return m_dm; }
    // A fresh run: the script of answers, the Bridge state of the data module emptied,
    // the pacing and the company's token forgotten; the log emptied now and then.
    void nouveauRun(const QByteArray &AScript);

private:
    FuzzBridge();

    ServeurScripte m_serveur;
    DataModule &m_dm;
    int m_runs = 0;
};
