#!/usr/bin/python3
"""Opens a ";"-separated Windows-1252 CSV file in LibreOffice Calc (headless), as a user
would, and prints every cell it made as JSON: its kind (texte, nombre, date, formule,
vide) and its value. The file is read twice, with and without the import's trimming of
spaces. Usage: calc_read.py FILE LANGUAGE (a LibreOffice language number, 2057 for
English (UK): dd/mm/yyyy dates, point decimals). Exit status 1 with the reason on stderr
when Calc cannot read the file."""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

# Separator ";", text delimiter '"', Windows-1252, from line 1, standard columns,
# the given language, quoted fields not forced to text, special numbers (dates)
# detected, then (export-only options) and formulas evaluated, as Calc does by default.
FILTER = "CSV:59,34,1,1,,{lang},false,true,false,false,{trim},-1,true"


def soffice():
    for name in ("soffice", "libreoffice"):
        found = shutil.which(name)
        if found:
            return found
    sys.exit("calc_read: soffice not found (install libreoffice-calc-nogui, scripts/setup)")


def cell(c):
    if c.value is None:
        return {"type": "vide"}
    if c.data_type == "f":
        return {"type": "formule", "valeur": str(c.value)}
    if isinstance(c.value, (datetime.datetime, datetime.date)):
        return {"type": "date", "valeur": c.value.strftime("%Y-%m-%d")}
    if isinstance(c.value, (int, float)) and not isinstance(c.value, bool):
        return {"type": "nombre", "valeur": c.value}
    return {"type": "texte", "valeur": str(c.value)}


def read(path, lang, trim, work):
    # A profile of its own: parallel runs must not share one.
    profile = os.path.join(work, "profil-" + trim)
    out = os.path.join(work, "sortie-" + trim)
    os.makedirs(out)
    command = [
        soffice(),
        "-env:UserInstallation=file://" + profile,
        "--headless",
        "--norestore",
        "--infilter=" + FILTER.format(lang=lang, trim=trim),
        "--convert-to",
        "xlsx",
        "--outdir",
        out,
        path,
    ]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=45)
    except subprocess.TimeoutExpired:
        sys.exit("calc_read: soffice did not finish within 45 s")
    converted = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".xlsx")
    if not os.path.exists(converted):
        sys.exit(f"calc_read: no conversion ({done.returncode}): {done.stdout} {done.stderr}")
    sheet = openpyxl.load_workbook(converted).active
    return [[cell(c) for c in row] for row in sheet.iter_rows()]


def main():
    path, lang = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="calc_read-") as work:
        sheets = {
            "brut": read(path, lang, "false", work),
            "rogne": read(path, lang, "true", work),
        }
    json.dump(sheets, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
