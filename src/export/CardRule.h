#pragma once

#include <QString>

// The shared card rule: a transaction or account is a card one when its account type
// in lower case is "card" or its bank name in upper case contains "/ CARTE". Every test
// of it goes through here (the schema's trigger keeps its stored text). The type is
// trimmed in both forms, so an account the main window opens as a card is never
// exported as a statement.
namespace CardRule {

bool isCard(const QString &AAccountType, const QString &ABankName);

// Condition on the account_type and bank_name columns of T_ECRITURES, bracketed.
QString sqlIsCard();
// The same condition, and its negation, on other columns (type_compte and nom_banque of
// T_COMPTES for instance), bracketed.
QString sqlIsCard(const QString &ATypeColumn, const QString &ABankColumn);
QString sqlIsNotCard(const QString &ATypeColumn, const QString &ABankColumn);

} // namespace CardRule
