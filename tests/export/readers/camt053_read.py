#!/usr/bin/python3
"""Reads a camt.053.001.02 statement the way an accounting package would, independently
of the program that wrote it, and prints what it found as JSON. Exit status 1 with the
reasons on stderr when the message lacks a required element or does not balance."""
import json
import sys
from decimal import Decimal

from lxml import etree

NS = {"c": "urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"}


def one(node, path, faults):
    found = node.xpath(path, namespaces=NS)
    if len(found) != 1:
        faults.append(f"{path}: {len(found)} element(s)")
        return None
    return found[0]


def signed(amount, indicator, faults, where):
    if indicator not in ("CRDT", "DBIT"):
        faults.append(f"{where}: CdtDbtInd {indicator!r}")
    value = Decimal(amount.text)
    if value < 0:
        faults.append(f"{where}: negative amount {amount.text}")
    return value if indicator == "CRDT" else -value


def main(path):
    raw = open(path, "rb").read()
    raw.decode("utf-8")  # strict: the file is UTF-8
    root = etree.fromstring(raw)
    faults = []
    if root.tag != "{%s}Document" % NS["c"]:
        faults.append(f"root {root.tag}")
    for required in ("c:BkToCstmrStmt/c:GrpHdr/c:MsgId", "c:BkToCstmrStmt/c:GrpHdr/c:CreDtTm",
                     "c:BkToCstmrStmt/c:Stmt/c:Id", "c:BkToCstmrStmt/c:Stmt/c:CreDtTm",
                     "c:BkToCstmrStmt/c:Stmt/c:Acct/c:Id/c:IBAN"):
        one(root, required, faults)
    stmt = one(root, "c:BkToCstmrStmt/c:Stmt", faults)
    result = {"balances": {}, "entries": []}
    if stmt is None:
        print("\n".join(faults), file=sys.stderr)
        return 1
    result["iban"] = stmt.findtext("c:Acct/c:Id/c:IBAN", namespaces=NS)
    result["currency"] = stmt.findtext("c:Acct/c:Ccy", namespaces=NS)
    for bal in stmt.xpath("c:Bal", namespaces=NS):
        code = bal.findtext("c:Tp/c:CdOrPrtry/c:Cd", namespaces=NS)
        amount = one(bal, "c:Amt", faults)
        if amount is None or amount.get("Ccy") is None:
            faults.append(f"Bal {code}: Amt with Ccy required")
            continue
        result["balances"][code] = {
            "amount": str(signed(amount, bal.findtext("c:CdtDbtInd", namespaces=NS), faults, code)),
            "currency": amount.get("Ccy"),
            "date": bal.findtext("c:Dt/c:Dt", namespaces=NS)}
    for code in ("OPBD", "CLBD"):
        if code not in result["balances"]:
            faults.append(f"balance {code} missing")
    total = Decimal("0")
    for n, entry in enumerate(stmt.xpath("c:Ntry", namespaces=NS), 1):
        where = f"Ntry {n}"
        amount = one(entry, "c:Amt", faults)
        indicator = entry.findtext("c:CdtDbtInd", namespaces=NS)
        if entry.findtext("c:Sts", namespaces=NS) != "BOOK":
            faults.append(f"{where}: status is not BOOK")
        if one(entry, "c:BkTxCd", faults) is None:
            continue
        if amount is None:
            continue
        value = signed(amount, indicator, faults, where)
        total += value
        result["entries"].append({
            "amount": str(value),
            "currency": amount.get("Ccy"),
            "booking": entry.findtext("c:BookgDt/c:Dt", namespaces=NS),
            "value": entry.findtext("c:ValDt/c:Dt", namespaces=NS),
            "reference": entry.findtext("c:AcctSvcrRef", namespaces=NS),
            "detail_reference": entry.findtext("c:NtryDtls/c:TxDtls/c:Refs/c:AcctSvcrRef", namespaces=NS),
            # The pieces of an unstructured remittance joined by a space, as most importers do.
            "label": " ".join(entry.xpath("c:NtryDtls/c:TxDtls/c:RmtInf/c:Ustrd/text()", namespaces=NS)),
            "pieces": entry.xpath("c:NtryDtls/c:TxDtls/c:RmtInf/c:Ustrd/text()", namespaces=NS),
        })
    if not faults and Decimal(result["balances"]["OPBD"]["amount"]) + total != Decimal(result["balances"]["CLBD"]["amount"]):
        faults.append("opening + entries != closing")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
