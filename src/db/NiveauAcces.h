#pragma once

// Access levels, cumulative: each level has the rights of those below it. One home for
// the rule, so no window compares bare numbers.
namespace NiveauAcces {

constexpr int Consultation = 6;
constexpr int Export = 7;
constexpr int Import = 8; // synchronise
constexpr int Administration = 9;

constexpr bool peutConsulter(int ANiveau)
{
    return ANiveau >= Consultation;
}
constexpr bool peutExporter(int ANiveau)
{
    return ANiveau >= Export;
}
constexpr bool peutImporter(int ANiveau)
{
    return ANiveau >= Import;
}
constexpr bool peutAdministrer(int ANiveau)
{
    return ANiveau >= Administration;
}

} // namespace NiveauAcces
