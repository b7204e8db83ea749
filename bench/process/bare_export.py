#!/usr/bin/env python3
"""The bare statement export a command-line CSV or OFX export is judged against.

Standard library only, on a copy of a synchronised database: for each IBAN, its lines not
yet exported (nor withdrawn, nor card lines) are selected, written as one CSV file in
Windows-1252 with CR LF line ends, then, in one transaction per file, the lines are
stamped and the export is recorded in T_EXPORTS.

    bare_export.py DATABASE FOLDER

Prints the number of lines exported.
"""

import datetime
import os
import sqlite3
import sys

HEADER = "date;date_valeur;description;debit;credit;reference;account_id;iban;type_compte;updated_at"

NOT_EXPORTED = " AND ".join(
    "(%s IS NULL OR TRIM(COALESCE(%s, '')) = '')" % (c, c) for c in ("date_export", "heure_export", "user_export")
)

SELECT = (
    "SELECT ecriture_id, date_ecriture, value_date, description, amount, id_bridge, account_id, iban, "
    "account_type, updated_at FROM T_ECRITURES WHERE compte_id = ? AND iban = ? "
    "AND COALESCE(supprimee, 0) = 0 AND COALESCE(deleted, 0) = 0 "
    "AND LOWER(COALESCE(account_type, '')) <> 'card' AND " + NOT_EXPORTED + " "
    "ORDER BY date_ecriture, ecriture_id"
)


def french(day):
    """yyyy-mm-dd... as dd/mm/yyyy."""
    return day[8:10] + "/" + day[5:7] + "/" + day[0:4] if day and len(day) >= 10 else ""


def one_line(value):
    return (value or "").replace("\r\n", " ").replace("\r", " ").replace("\n", " ")


def main():
    database, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now()
    day, hour = now.strftime("%Y-%m-%d"), now.strftime("%H:%M:%S")
    db = sqlite3.connect(database, isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = NORMAL")
    accounts = db.execute("SELECT DISTINCT compte_id, iban FROM T_ECRITURES WHERE iban <> '' ORDER BY iban").fetchall()
    exported = 0
    for compte_id, iban in accounts:
        rows = db.execute(SELECT, (compte_id, iban)).fetchall()
        if not rows:
            continue
        lines = [HEADER]
        debit = credit = 0.0
        for _, date, value_date, description, amount, reference, account_id, _, kind, updated in rows:
            out = "%.2f" % -amount if amount < 0 else ""
            into = "%.2f" % amount if amount > 0 else ""
            if amount < 0:
                debit -= amount
            else:
                credit += amount
            lines.append(";".join((french(date), french(value_date) or french(date), one_line(description), out, into,
                                   reference or "", account_id or "", iban, kind or "", updated or "")))
        first, last = rows[0][1], rows[-1][1]
        name = os.path.join(folder, "export_%s_%s_%s_du_%s.csv" % (
            iban, french(first).replace("/", "-"), french(last).replace("/", "-"), now.strftime("%d-%m-%Y_%H%M%S")))
        with open(name, "w", encoding="cp1252", errors="replace", newline="") as f:
            f.write("\r\n".join(lines) + "\r\n")
        db.execute("BEGIN")
        db.execute(
            "INSERT INTO T_EXPORTS (compte_id, date_export, heure_export, user_export, format_export, iban, "
            "date_debut_export, date_fin_export, nb_ecritures_exportees, total_debit_exporte, total_credit_exporte, "
            "fichier_genere, type_export) VALUES (?, ?, ?, 'bench', 'CSV', ?, ?, ?, ?, ?, ?, ?, 'EXPORT')",
            (compte_id, day, hour, iban, first, last, len(rows), debit, credit, name))
        db.executemany(
            "UPDATE T_ECRITURES SET date_export = ?, heure_export = ?, user_export = 'bench', "
            "format_dernier_export = 'CSV', nb_exports = COALESCE(nb_exports, 0) + 1 WHERE ecriture_id = ?",
            ((day, hour, row[0]) for row in rows))
        db.execute("COMMIT")
        exported += len(rows)
    db.close()
    print(exported)


if __name__ == "__main__":
    main()
