#!/usr/bin/env python3
"""The bare synchronisation a bootstrap is judged against.

Standard library only: a token, the user's accounts and banks, every transactions page of 500
(following pagination.next_uri), each page parsed, and the same 27 columns inserted twice
(audit copy, then the transaction under its unique Bridge id) in one transaction, with
WAL and synchronous NORMAL. It writes into a database prepared by tresoline-init, so the
tables and indexes are the program's own.

The page cache is 64 MiB with temporary data in memory (the program's persistence uses
16 MiB; the bare side keeps the larger one) unless CACHE_KIB says otherwise (0: SQLite's
default, about 2 MiB, with which a transaction of this size spills pages to the WAL again
and again: over a million writes).

    bare_pipeline.py BASE_URL DATABASE [BRIDGE_USER [CACHE_KIB]]

Prints the number of transactions stored.
"""

import datetime
import json
import sqlite3
import sys
import urllib.request

HEADERS = {
    "accept": "application/json",
    "Bridge-Version": "2025-01-15",
    "Client-Id": "client-test",
    "Client-Secret": "secret-test",
}

COLUMNS = (
    "compte_id, import_id, id_bridge, account_id, item_id, iban, bank_name, account_name, "
    "account_type, date_ecriture, date_iso, description, provider_description, amount, "
    "amount_txt, currency_code, operation_type, booking_date, transaction_date, value_date, "
    "updated_at, deleted, future, date_recup, date_import, heure_import, user_import"
)
MARKS = ", ".join(["?"] * 27)


def request(base, path, token=None, body=None):
    headers = dict(HEADERS)
    if token:
        headers["Authorization"] = "Bearer " + token
    data = None
    if body is not None:
        data = json.dumps(body).encode()
        headers["Content-Type"] = "application/json"
    req = urllib.request.Request(base + path, data=data, headers=headers)
    with urllib.request.urlopen(req) as answer:
        return json.loads(answer.read())


def pages(base, path, token):
    while path:
        page = request(base, path, token)
        yield page["resources"]
        path = (page.get("pagination") or {}).get("next_uri")


def text(value):
    return None if value is None else str(value)


def main():
    base, database = sys.argv[1], sys.argv[2]
    user = sys.argv[3] if len(sys.argv) > 3 else "BENCH"
    cache_kib = int(sys.argv[4]) if len(sys.argv) > 4 else 65536
    token = request(base, "/v3/aggregation/authorization/token", body={"external_user_id": user})["access_token"]
    accounts = [a for page in pages(base, "/v3/aggregation/accounts?limit=500", token) for a in page]
    banks = {p["id"]: p.get("name") for page in pages(base, "/v3/providers?limit=500", token) for p in page}

    now = datetime.datetime.now()
    day, hour, stamp = now.strftime("%Y-%m-%d"), now.strftime("%H:%M:%S"), now.strftime("%Y-%m-%d %H:%M:%S")
    db = sqlite3.connect(database, isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    if cache_kib > 0:
        db.execute("PRAGMA temp_store = MEMORY")
        db.execute("PRAGMA cache_size = -%d" % cache_kib)
    audit = "INSERT INTO T_AUDIT_ECRITURES (" + COLUMNS + ") VALUES (" + MARKS + ")"
    ecriture = "INSERT OR IGNORE INTO T_ECRITURES (" + COLUMNS + ") VALUES (" + MARKS + ")"
    stored = 0
    db.execute("BEGIN")
    for rank, account in enumerate(accounts, start=1):
        iban = account.get("iban")
        path = "/v3/aggregation/transactions?limit=500&account_id=%d" % account["id"]
        for resources in pages(base, path, token):
            rows = []
            for t in resources:
                amount = t["amount"]
                rows.append((
                    rank, 1, str(t["id"]), str(t["account_id"]), text(account.get("item_id")), iban,
                    banks.get(account.get("provider_id")), account.get("name"), account.get("type"),
                    t["date"], t["date"], t.get("clean_description"), t.get("provider_description"),
                    float(amount), "%.2f" % float(amount), t.get("currency_code"), t.get("operation_type"),
                    t.get("booking_date"), t.get("transaction_date"), t.get("value_date"), t.get("updated_at"),
                    1 if t.get("deleted") else 0, 1 if t.get("future") else 0, stamp, day, hour, "bench",
                ))
            db.executemany(audit, rows)
            stored += db.executemany(ecriture, rows).rowcount
    db.execute("COMMIT")
    db.close()
    print(stored)


if __name__ == "__main__":
    main()
