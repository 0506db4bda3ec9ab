#!/usr/bin/env python3
"""The sound-library check of the real program, end to end, against a plain read.

    bench/son_commande.py [--construction BUILD] [--tailles 10000,200000,1000000]
                          [--repetitions 5] [--dossier /dev/shm] [--nettoyer 200000]

For each size and each kind of names it builds, in a temporary folder (tmpfs by default), an
install root whose table Sons and sound folder hold that many records and entries, 3% of each
side without its counterpart, records and files in shuffled order:
  - ordinaire: SON0000123.WAV;
  - reel:      names as sound libraries have them, with accents, spaces, "_", "-",
               apostrophes and mixed case ("porte_quai 0000123.wav", "entrée_l'orage-0000123.WAV");
  - orphelin:  the real names' table, its sound folder empty: every record is orphaned.
A record names its file in another case one time in five.

It then runs, interleaved in one run (the order of the two swapped every repetition):
  - `korvelverif verifier --racine ROOT >/dev/null`,
  - the reference: `ls -f FOLDER >/dev/null` then `sqlite3 DB "SELECT FichierSon, LibSon FROM Sons" >/dev/null`,
and prints per case the medians, the ratio program / reference (min and median over the
repetitions, wall-clock and CPU time: the machine is shared, CPU time is the steadier one),
the program's peak memory per entry (one more run under /usr/bin/time), and the growth of its time from 200k to 1M entries
(log(t1M / t200k) / log 5).

With --autre PATH, another build of the program (an earlier commit) is measured beside on the
same data, for a before and after in one run. With --nettoyer N it also runs, on the ordinaire and reel roots of N entries, restored
before each run, `korvelverif nettoyer` against the same deletions issued one by one: `ls -f`,
then one `sqlite3` reading the table and deleting each orphaned record in a transaction of its
own (the shell's autocommit), then one `rm` of the orphaned files.
"""
import argparse
import math
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

MOTS = [
    "porte_quai", "entrée_l'orage", "Annonce gare", "co-op", "Été chaud", "l'attente",
    "Musique-d'ambiance", "QUAI_Départ", "sirène", "Fermeture porte", "Bienvenue à bord",
    "arrêt-demandé", "Correspondance_Ligne B", "ÉVACUATION", "jingle d'accueil", "Réveil-matin",
    "Œuvre_n°2", "la gare", "L'Écho", "ding-dong",
]


def nom_fichier(genre, i):
    if genre == "ordinaire":
        return f"SON{i:07d}.WAV"
    mot = MOTS[(i * 7919) % len(MOTS)]
    separateur = " -_"[i % 3]
    extension = ".wav" if i % 2 else ".WAV"
    return f"{mot}{separateur}{i:07d}{extension}"


def minuscules_ascii(nom):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in nom)


def nom_enregistrement(genre, i):
    nom = nom_fichier(genre, i)
    return minuscules_ascii(nom) if i % 5 == 0 else nom


def libelle(genre, i):
    return f"Son {i}" if genre == "ordinaire" else f"{MOTS[(i * 7919) % len(MOTS)]} {i}"


class Racine:
    """An install root of n records and n entries, 3% of each without counterpart."""

    def __init__(self, dossier, genre, n, base_de=None):
        self.chemin = dossier
        self.n = n
        self.genre = genre
        self.base = os.path.join(dossier, "modules/razevororo/messages/messages.mdb")
        self.sons = os.path.join(dossier, "modules/razevororo/messages/0/sons")
        os.makedirs(self.sons)
        k = round(0.03 * n)
        nom_genre = "reel" if genre == "orphelin" else genre
        # records 0..n-1; the first k have no file; files k..n+k-1, the last k without record
        self.orphelins_enregistrements = list(range(k))
        self.orphelins_fichiers = [nom_fichier(nom_genre, i) for i in range(n, n + k)]
        if base_de:
            shutil.copyfile(base_de.base, self.base)
        else:
            ordre = list(range(n))
            random.Random(42).shuffle(ordre)
            db = sqlite3.connect(self.base)
            db.execute("CREATE TABLE Sons (Id INTEGER PRIMARY KEY, FichierSon TEXT, LibSon TEXT)")
            db.executemany("INSERT INTO Sons (Id, FichierSon, LibSon) VALUES (?, ?, ?)",
                           ((i + 1, nom_enregistrement(nom_genre, i), libelle(nom_genre, i)) for i in ordre))
            db.commit()
            db.close()
        if genre != "orphelin":
            fichiers = list(range(k, n + k))
            random.Random(7).shuffle(fichiers)
            self.creer_fichiers(nom_fichier(genre, i) for i in fichiers)
        shutil.copyfile(self.base, self.base + ".origine")

    def creer_fichiers(self, noms):
        dfd = os.open(self.sons, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for nom in noms:
                os.close(os.open(nom, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=dfd))
        finally:
            os.close(dfd)

    def restaurer(self):
        """Puts back what a clean-up deleted."""
        shutil.copyfile(self.base + ".origine", self.base)
        for suffixe in ("-journal", "-wal", "-shm"):
            if os.path.exists(self.base + suffixe):
                os.remove(self.base + suffixe)
        self.creer_fichiers(n for n in self.orphelins_fichiers if not os.path.exists(os.path.join(self.sons, n)))


def executer(argv, entree=None):
    """Runs one command, its output to /dev/null: (wall s, CPU s, peak resident bytes, status)."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    if entree:
        actions.append((os.POSIX_SPAWN_OPEN, 0, entree, os.O_RDONLY, 0))
    debut = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, statut, usage = os.wait4(pid, 0)
    mur = time.perf_counter() - debut
    return mur, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(statut)


def pic_memoire(argv):
    """The peak resident memory of one run, as /usr/bin/time reports it. The child's own
    rusage cannot say it here: a process started from this one carries this interpreter's
    peak into its own across exec."""
    with tempfile.NamedTemporaryFile("r") as f:
        m, c, p, code = executer(["/usr/bin/time", "-f", "%M", "-o", f.name] + argv)
        if code not in (0, 1):
            sys.exit(f"{' '.join(argv)} : code de sortie {code}")
        return int(f.read().split()[-1]) * 1024


def mesurer(argvs, codes_admis=(0,)):
    """Runs commands one after the other and adds their times up."""
    mur = cpu = 0.0
    pic = 0
    for argv, entree in argvs:
        m, c, p, code = executer(argv, entree)
        if code not in codes_admis:
            sys.exit(f"{' '.join(argv)} : code de sortie {code}")
        mur, cpu, pic = mur + m, cpu + c, max(pic, p)
    return mur, cpu, pic


def comparer(programme, reference, repetitions, avant=None):
    """Interleaved runs; per repetition the program's and the reference's (wall, CPU, peak)."""
    mesures = []
    for r in range(repetitions):
        if avant:
            avant()
        if r % 2 == 0:
            p = mesurer(programme, (0, 1))
            if avant:
                avant()
            ref = mesurer(reference)
        else:
            ref = mesurer(reference)
            if avant:
                avant()
            p = mesurer(programme, (0, 1))
        mesures.append((p, ref))
    return mesures


def resume(mesures):
    mur = [p[0] / ref[0] for p, ref in mesures]
    cpu = [p[1] / ref[1] for p, ref in mesures]
    return {
        "p_mur": statistics.median(p[0] for p, _ in mesures),
        "p_cpu": statistics.median(p[1] for p, _ in mesures),
        "r_mur": statistics.median(ref[0] for _, ref in mesures),
        "r_cpu": statistics.median(ref[1] for _, ref in mesures),
        "mur_min": min(mur), "mur_med": statistics.median(mur),
        "cpu_min": min(cpu), "cpu_med": statistics.median(cpu),
    }


def main():
    depot = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("--construction", default=os.path.join(depot, "build"))
    a.add_argument("--tailles", default="10000,200000,1000000")
    a.add_argument("--genres", default="ordinaire,reel,orphelin")
    a.add_argument("--repetitions", type=int, default=5)
    a.add_argument("--dossier", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    a.add_argument("--nettoyer", type=int, default=200000, help="size of the clean-up case; 0: none")
    a.add_argument("--autre", help="another build of korvelverif (an earlier commit) measured beside, on the same data")
    args = a.parse_args()
    programme = os.path.join(args.construction, "src/cli/korvelverif")
    programmes = [("", programme)] + ([("autre ", os.path.abspath(args.autre))] if args.autre else [])
    for _, p in programmes:
        if not os.access(p, os.X_OK):
            sys.exit(f"{p} est absent : construisez la cible korvelverif")
    for outil in ("sqlite3", "ls", "rm", "xargs", "/usr/bin/time"):
        if not shutil.which(outil):
            sys.exit(f"{outil} est absent (scripts/setup.sh)")
    tailles = [int(t) for t in args.tailles.split(",")]
    genres = args.genres.split(",")

    temporaire = tempfile.mkdtemp(prefix="kvbench-commande-", dir=args.dossier)
    try:
        odbc = os.path.join(temporaire, "odbc")
        os.makedirs(odbc)
        for f in ("odbc.ini", "odbcinst.ini"):
            open(os.path.join(odbc, f), "w").close()
        os.environ["ODBCSYSINI"] = odbc
        os.environ["ODBCINI"] = os.path.join(odbc, "odbc.ini")
        subprocess.run([programme, "installer-pilote-odbc"], check=True, stdout=subprocess.DEVNULL)

        resultats = {}
        print(f"{'cas':<30} {'prog ms':>8} {'réf ms':>8} {'ratio mur min/méd':>18} "
              f"{'ratio CPU min/méd':>18} {'pic Mio':>8} {'o/entrée':>9}", flush=True)
        for n in tailles:
            racines = {}
            for genre in genres:
                source = racines.get("reel") if genre == "orphelin" else None
                if genre == "orphelin" and source is None:
                    source = Racine(os.path.join(temporaire, f"reel-{n}-base"), "reel", n)
                racines[genre] = Racine(os.path.join(temporaire, f"{genre}-{n}"), genre, n, base_de=source)
            for genre in genres:
                racine = racines[genre]
                ref = [(["ls", "-f", racine.sons], None),
                       (["sqlite3", racine.base, "SELECT FichierSon, LibSon FROM Sons"], None)]
                for etiquette, executable in programmes:
                    prog = [([executable, "verifier", "--racine", racine.chemin], None)]
                    mesurer(prog, (0, 1)), mesurer(ref)  # one untimed run of each
                    s = resume(comparer(prog, ref, args.repetitions))
                    s["pic"] = pic_memoire(prog[0][0])
                    resultats[(etiquette + genre, n)] = s
                    print(f"{etiquette + 'verifier ' + genre + ' ' + str(n):<30} {s['p_mur'] * 1000:>8.0f} {s['r_mur'] * 1000:>8.0f} "
                          f"{s['mur_min']:>8.2f} {s['mur_med']:>9.2f} {s['cpu_min']:>8.2f} {s['cpu_med']:>9.2f} "
                          f"{s['pic'] / 2**20:>8.1f} {s['pic'] / n:>9.0f}", flush=True)
            if n == args.nettoyer:
                for genre in ("ordinaire", "reel"):
                    if genre not in racines:
                        continue
                    racine = racines[genre]
                    script = os.path.join(temporaire, f"suppressions-{genre}-{n}.sql")
                    with open(script, "w") as f:
                        f.write("SELECT FichierSon, LibSon FROM Sons;\n")
                        for i in racine.orphelins_enregistrements:
                            f.write(f"DELETE FROM Sons WHERE Id = {i + 1};\n")
                    liste = os.path.join(temporaire, f"fichiers-{genre}-{n}")
                    with open(liste, "wb") as f:
                        f.write(b"".join(os.path.join(racine.sons, x).encode() + b"\0" for x in racine.orphelins_fichiers))
                    ref = [(["ls", "-f", racine.sons], None), (["sqlite3", racine.base], script),
                           (["xargs", "-0", "-a", liste, "rm", "-f", "--"], None)]
                    for etiquette, executable in programmes:
                        prog = [([executable, "nettoyer", "--racine", racine.chemin], None)]
                        s = resume(comparer(prog, ref, args.repetitions, avant=racine.restaurer))
                        racine.restaurer()
                        s["pic"] = pic_memoire(prog[0][0])
                        racine.restaurer()
                        resultats[(etiquette + "nettoyer " + genre, n)] = s
                        print(f"{etiquette + 'nettoyer ' + genre + ' ' + str(n):<30} {s['p_mur'] * 1000:>8.0f} {s['r_mur'] * 1000:>8.0f} "
                              f"{s['mur_min']:>8.2f} {s['mur_med']:>9.2f} {s['cpu_min']:>8.2f} {s['cpu_med']:>9.2f} "
                              f"{s['pic'] / 2**20:>8.1f} {s['pic'] / n:>9.0f}", flush=True)
            for racine in racines.values():
                shutil.rmtree(racine.chemin)
            shutil.rmtree(os.path.join(temporaire, f"reel-{n}-base"), ignore_errors=True)

        print()
        print("croissance de 200k à 1M, log(t1M / t200k) / log 5 (médianes ; objectif ≤ 1.05) :")
        for etiquette, _ in programmes:
            for genre in genres:
                a, b = resultats.get((etiquette + genre, 200000)), resultats.get((etiquette + genre, 1000000))
                if a and b:
                    exposant = lambda x, y: math.log(y / x) / math.log(5)
                    print(f"  {etiquette + genre:<16} programme mur {exposant(a['p_mur'], b['p_mur']):.3f}  CPU {exposant(a['p_cpu'], b['p_cpu']):.3f}"
                          f"   référence mur {exposant(a['r_mur'], b['r_mur']):.3f}  CPU {exposant(a['r_cpu'], b['r_cpu']):.3f}")
        for etiquette, _ in programmes:
            for genre in genres:
                a, b = resultats.get((etiquette + genre, min(tailles))), resultats.get((etiquette + genre, max(tailles)))
                if a and b and max(tailles) > min(tailles):
                    pente = (b["pic"] - a["pic"]) / (max(tailles) - min(tailles))
                    print(f"mémoire {etiquette + genre} : {b['pic'] / max(tailles):.0f} o/entrée au pic à {max(tailles)} "
                          f"(dont {pente:.0f} o/entrée au-delà de {min(tailles)} entrées)")
    finally:
        shutil.rmtree(temporaire, ignore_errors=True)


if __name__ == "__main__":
    main()
