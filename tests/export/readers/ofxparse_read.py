#!/usr/bin/python3
"""Reads an OFX statement with ofxparse (the reader of several open-source ERPs) and
prints its account, currency, balance, its date and its transactions as JSON."""
import json
import sys

from ofxparse import OfxParser


def main(path):
    with open(path, "rb") as f:
        ofx = OfxParser.parse(f)
    statement = ofx.account.statement
    print(json.dumps({
        "account": ofx.account.account_id,
        "currency": statement.currency,
        "balance": str(statement.balance),
        "balance_date": statement.balance_date.strftime("%Y-%m-%d") if statement.balance_date else None,
        "amounts": [str(t.amount) for t in statement.transactions],
        "dates": [t.date.strftime("%Y-%m-%d") for t in statement.transactions],
        "ids": [t.id for t in statement.transactions],
        "names": [t.payee for t in statement.transactions],
        "memos": [t.memo for t in statement.transactions],
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
