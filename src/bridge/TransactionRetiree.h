#pragma once

#include <QString>

// An operation the service returned with "deleted" true: the bank withdrew it. Kept
// apart from the retrieved rows so the run can mark the stored copy, if any.
struct TransactionRetiree
{
    QString id; // Bridge transaction id
    QString account_id;
    QString iban; // of the listed account; empty when the account is not listed
    QString updated_at;
};
