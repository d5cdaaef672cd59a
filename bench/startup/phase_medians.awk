# Reads the phase logs (phase_log.h) of the viewer's phase probe (the first file) and of the
# start-up floor (the second), one run after another, and prints each phase's median over the
# runs, in the order the phases run, as
#   PREFIXFIGURE_phases_ms: NAME MS ...                  the viewer's phases
#   PREFIXFIGURE_phases_in_floor_calls_ms: NAME MS ...   of which inside the calls the floor makes
#   PREFIXFIGURE_details_ms: NAME MS ...                 parts of phases worth seeing on their own
#   PREFIXFIGURE_floor_phases_ms: NAME MS ...            the floor's phases
# Usage: awk -v prefix=PREFIX -f phase_medians.awk VIEWER_LOG FLOOR_LOG

{ source = FILENAME == ARGV[1] ? "viewer" : "floor" }

# Adds a value to the list under key, noting the key's first appearance in list name.
function Add(name, key, value) {
    if (!((name, key) in count)) keys[name, ++keyCount[name]] = key
    values[name, key, ++count[name, key]] = value
}

function Median(name, key,    n, i, j, v, sorted) {
    n = count[name, key]
    for (i = 1; i <= n; i++) sorted[i] = values[name, key, i]
    for (i = 2; i <= n; i++) {
        v = sorted[i]
        for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
        sorted[j + 1] = v
    }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
}

$1 == "phase" {
    Add(source "_" $2 "_phases", $3, $4)
    if (source == "viewer" && $5 == "shared") Add(source "_" $2 "_shared", $3, $6)
}
$1 == "detail" && source == "viewer" { Add(source "_" $2 "_details", $3, $4) }
$1 == "phase" || $1 == "detail" { figures[$2] = 1 }

function Print(name, label,    line, i) {
    if (!(name in keyCount)) return
    line = label ":"
    for (i = 1; i <= keyCount[name]; i++)
        line = line sprintf(" %s %.2f", keys[name, i], Median(name, keys[name, i]))
    print line
}

END {
    split("startup rebuild", order, " ")
    for (f = 1; f <= 2; f++) {
        figure = order[f]
        if (!(figure in figures)) continue
        Print("viewer_" figure "_phases", prefix figure "_phases_ms")
        Print("viewer_" figure "_shared", prefix figure "_phases_in_floor_calls_ms")
        Print("viewer_" figure "_details", prefix figure "_details_ms")
        Print("floor_" figure "_phases", prefix figure "_floor_phases_ms")
    }
}
