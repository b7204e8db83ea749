// Reads an OFX statement with ofx-js (an npm OFX reader) and prints its account,
// currency, balance and transactions as JSON. The file is decoded as its CHARSET says
// (1252 or UTF-8).
import { readFileSync } from 'node:fs';
import { parseStrict } from 'ofx-js';

// Windows-1252 bytes 0x80-0x9F; the others are Latin-1. Node's own decoder is not used:
// builds without full ICU drop these bytes.
const cp1252 = '\u20ac\ufffd\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\ufffd\u017d\ufffd'
  + '\ufffd\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\ufffd\u017e\u0178';

function decoder(octets) {
  const charset = /CHARSET:\s*(\d+)/.exec(octets.subarray(0, 512).toString('latin1'));
  if (!charset || charset[1] !== '1252')
    return octets.toString('utf8');
  let texte = '';
  for (const o of octets)
    texte += o >= 0x80 && o <= 0x9f ? cp1252[o - 0x80] : String.fromCharCode(o);
  return texte;
}

const texte = decoder(readFileSync(process.argv[2]));

const releve = parseStrict(texte).OFX.BANKMSGSRSV1.STMTTRNRS.STMTRS;
const liste = releve.BANKTRANLIST?.STMTTRN ?? [];
const lignes = Array.isArray(liste) ? liste : [liste];
process.stdout.write(JSON.stringify({
  account: releve.BANKACCTFROM.ACCTID,
  currency: releve.CURDEF,
  balance: releve.LEDGERBAL?.BALAMT,
  types: lignes.map((t) => t.TRNTYPE),
  amounts: lignes.map((t) => t.TRNAMT),
  dates: lignes.map((t) => t.DTPOSTED),
  ids: lignes.map((t) => t.FITID),
  names: lignes.map((t) => t.NAME ?? null),
  memos: lignes.map((t) => t.MEMO ?? null),
}) + '\n');
