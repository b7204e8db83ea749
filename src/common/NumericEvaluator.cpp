/*
 * Evaluates a number text by recursive descent over its Latin-1 bytes. tabl cleans the text and
 * builds an evaluator. interp calls addi, which calls mult for each term; mult calls puis for each
 * factor; puis calls calc, which reads a number through nombre or a parenthesised expression back
 * through addi. They all share m_pos and m_car, which only carsuiv moves. Any error recorded in
 * m_erreur makes the whole result 0.
 */
#include "common/NumericEvaluator.h"

#include <cmath>

namespace {

constexpr char kFin = '\r'; // what the reader sees past the end; no rule accepts it
constexpr int kPasses = 10;
constexpr double kSeuilDivision = 0.005;
constexpr double kPuissanceMax = 1e13;
// Parentheses nest through recursion: deeper than this is no amount, and would end
// the process on its stack.
constexpr int kProfondeurMax = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool nearZero(double v)
{
    return v > -kSeuilDivision && v < kSeuilDivision;
}

} // namespace

NumericEvaluator::NumericEvaluator(QByteArray expression) : m_expr(std::move(expression))
{ }

double NumericEvaluator::tabl(const QString &text)
{
    QByteArray bytes = text.toLatin1().trimmed();
    bytes = nettoie_formule(bytes);
    bytes.replace(',', '.');
    if (bytes.startsWith('.'))
        bytes.prepend('0');
    // A leading '-' becomes "0-", which is read as a subtraction from 0.
    if (bytes.startsWith('-'))
        bytes.prepend('0');
    if (bytes.startsWith('+'))
        bytes.remove(0, 1);
    NumericEvaluator evaluator(bytes);
    return evaluator.interp();
}

QByteArray NumericEvaluator::nettoie_formule(QByteArray text)
{
    // Each pass drops at most one trailing non-digit, so up to ten characters of unit go: "12,50
    // EUR" becomes "12,50".
    for (int i = 0; i < kPasses; ++i) {
        if (!text.isEmpty() && !isDigit(text.back()))
            text.chop(1);
    }
    // Each replace halves a run of pluses, so "1++++2" becomes "1+2" after two passes.
    for (int i = 0; i < kPasses; ++i) {
        if (!text.isEmpty())
            text.replace("++", "+");
    }
    if (text.isEmpty())
        text = "0";
    return text;
}

double NumericEvaluator::interp()
{
    m_pos = -1;
    carsuiv();
    const double value = addi();
    // Text the grammar does not take ends the reading without an error, so "12x3" gives 12.
    return m_erreur != 0 ? 0.0 : value;
}

void NumericEvaluator::carsuiv()
{
    do {
        ++m_pos;
    } while (m_pos < m_expr.size() && m_expr.at(m_pos) == ' ');
    m_car = m_pos < m_expr.size() ? m_expr.at(m_pos) : kFin;
}

char NumericEvaluator::ctrlcarsuiv() const
{
    qsizetype p = m_pos + 1;
    while (p < m_expr.size() && m_expr.at(p) == ' ')
        ++p;
    return p < m_expr.size() ? m_expr.at(p) : kFin;
}

double NumericEvaluator::addi()
{
    double value = mult();
    while (m_car == '+' || m_car == '-') {
        char op = m_car;
        const char suivant = ctrlcarsuiv();
        // Two signs in a row merge into one: "5+-3" and "5-+3" give 2, and "5--3" gives 8.
        if (suivant == '-') {
            op = op == '+' ? '-' : '+';
            carsuiv();
        } else if (suivant == '+') {
            carsuiv();
        }
        carsuiv();
        const double terme = mult();
        value = op == '+' ? value + terme : value - terme;
    }
    return value;
}

double NumericEvaluator::mult()
{
    double value = puis();
    while (m_car == '*' || m_car == '/') {
        const char op = m_car;
        carsuiv();
        bool negatif = false;
        // A single sign may follow * or /, so "2*-3" gives -6.
        if (m_car == '+') {
            carsuiv();
        } else if (m_car == '-') {
            carsuiv();
            negatif = true;
        }
        double operande = puis();
        if (negatif)
            operande = -operande;
        if (op == '*') {
            value *= operande;
        } else {
            // Division by zero, or by anything below half a cent, yields 0.
            if (nearZero(value))
                value = 0;
            if (nearZero(operande))
                value = 0;
            if (value != 0)
                value /= operande;
        }
    }
    return value;
}

double NumericEvaluator::puis()
{
    double value = calc();
    while (m_car == '^') {
        carsuiv();
        const double exposant = calc();
        // The power is computed as exp(log(x) * y), so only a positive base gives a value: 2^3
        // gives 8 up to rounding. A zero or negative base, or a result reaching kPuissanceMax,
        // gives 0. Repeated carets apply left to right, so 2^3^2 is 64.
        const double resultat = value > 0 ? std::exp(std::log(value) * exposant) : 0.0;
        value = value > 0 && resultat < kPuissanceMax ? resultat : 0.0;
    }
    return value;
}

double NumericEvaluator::calc()
{
    if (isDigit(m_car))
        return nombre();
    if (m_car == '(') {
        // Past kProfondeurMax the reader jumps to the end, so every open loop stops, and the
        // recorded error makes the result 0.
        if (m_profondeur >= kProfondeurMax) {
            m_erreur = m_pos + 1;
            m_pos = m_expr.size();
            m_car = kFin;
            return 0.0;
        }
        ++m_profondeur;
        carsuiv();
        const double value = addi();
        if (m_car == ')') {
            carsuiv();
            --m_profondeur;
        } else {
            // A missing ')' makes the whole text read as 0.
            m_erreur = m_pos + 1;
        }
        return value;
    }
    // Any other byte reads as 0 and is not consumed, leaving the calling loop to decide what to do
    // with it.
    return 0.0;
}

double NumericEvaluator::nombre()
{
    // Spaces are skipped between the characters taken, but stay in the text handed
    // to the conversion, which then fails: «1 2» reads as nothing.
    const qsizetype debut = m_pos;
    qsizetype fin = m_pos;
    auto prendre = [&] {
        fin = m_pos;
        carsuiv();
    };
    while (isDigit(m_car))
        prendre();
    if (m_car == '.')
        prendre();
    while (isDigit(m_car))
        prendre();
    // After E or e, one character of any kind is taken as the exponent's sign, then its digits, so
    // "1.5e3" gives 1500.
    if (m_car == 'E' || m_car == 'e') {
        prendre();
        if (m_car != kFin)
            prendre();
        while (isDigit(m_car))
            prendre();
    }
    bool ok = false;
    const double value = m_expr.mid(debut, fin - debut + 1).toDouble(&ok);
    if (!ok) {
        // Stored one past the position, so an error at the first byte is still non-zero.
        m_erreur = debut + 1;
        return 0.0;
    }
    return value;
}
