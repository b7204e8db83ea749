#!/usr/bin/python3
"""Reads a camt.053 statement with the ISO 20022 plugin of ofxstatement (Debian package
ofxstatement-plugins) and prints what it read as JSON."""
import json
import sys

from ofxstatement.plugins.iso20022 import Iso20022Parser


def text(value):
    return None if value is None else str(value)


def main(path):
    statement = Iso20022Parser(path).parse()
    print(json.dumps({
        "account": statement.account_id,
        "currency": statement.currency,
        "start_balance": text(statement.start_balance),
        "end_balance": text(statement.end_balance),
        "lines": [{
            "amount": text(line.amount),
            "date": line.date.date().isoformat() if line.date else None,
            "booking": line.date_user.date().isoformat() if line.date_user else None,
            "refnum": line.refnum,
            "memo": line.memo,
        } for line in statement.lines],
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
