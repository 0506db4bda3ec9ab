#pragma once
// Other programs and file times.
#include <string>

namespace kv {

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// Runs a console command line (split with the Windows rules, never through a shell), waits
// for its end and returns what it wrote on its standard output, converted to UTF-8.
// Standard error is discarded, standard input is empty. Empty when it cannot be started.
std::string ExecuteEtCapture(const std::string& ligneCommande);

// Terminates every running process whose image name matches (ASCII case folding, last
// component first, then the whole name). True when the last match was terminated.
bool TuerProcessus(const std::string& nomImage);

// Opens a program (started detached) or a document with the system's default action.
// The outcome is not reported.
void LancerProgramme(const std::string& fichier, const std::string& parametres, int affichage);

// Reads a file's creation, last-access and last-write times as local date-times (the
// zone's standard offset only). False, outputs untouched, when the file cannot be read.
// Throws ErreurConversion for a creation or last-access time in the year 10000 or later.
bool DatesFichier(const std::string& fichier, TDateTime& creation, TDateTime& dernierAcces,
                  TDateTime& derniereEcriture, bool& ecritureValide);

// Encodes a calendar date and time of day as a TDateTime (years 1 to 9999).
TDateTime EncodeDateHeure(int annee, int mois, int jour, int heure, int minute, int seconde,
                          int milliseconde);
// Splits a TDateTime into year, month and day.
void DecodeDate(TDateTime valeur, int& annee, int& mois, int& jour);

}  // namespace kv
