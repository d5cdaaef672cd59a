# Sorts the samples of `perf script -F tid,ip,sym,dso` (with call chains, leaf first) of the
# viewer probe into the swap, the OpenGL driver and our own code, and prints their shares.
# Variables: mainTid, the thread that runs the frame loop; every other thread is the driver's.
function IsDriver(dso) {
    return dso ~ /(swrast_dri|libgallium|libGL|libGLX|libGLdispatch|libglapi|libGLU|libLLVM)/
}
function IsOurs(dso) { return dso ~ /korvintasel-probe/ }
function Classify(    i, ours, sawDriver) {
    if (tid != mainTid) return "driver"
    ours = 0
    sawDriver = 0
    for (i = 1; i <= depth; i++) {
        if (IsOurs(dsos[i])) { ours = i; break }
        if (IsDriver(dsos[i])) sawDriver = 1
    }
    for (i = 1; i <= depth; i++) if (syms[i] ~ /PresentFrame/) return "swap"
    if (sawDriver) return "driver"
    if (ours == 0) return "unattributed"
    return "own"
}
function Flush() {
    if (depth > 0 || tid != "") { count[Classify()]++; total++ }
    depth = 0
    tid = ""
}
/^ *[0-9]+ *$/ { Flush(); tid = $1 + 0; next }
/^\t/ {
    depth++
    dsos[depth] = $NF
    syms[depth] = $2
    next
}
/^$/ { Flush() }
END {
    Flush()
    if (total == 0) { print "own_share_of_frame: unmeasured"; exit 1 }
    printf "own_share_of_frame: %.2f%%\n", 100 * count["own"] / total
    printf "swap_share_of_frame: %.1f%%\n", 100 * count["swap"] / total
    printf "driver_share_of_frame: %.1f%%\n", 100 * count["driver"] / total
    printf "unattributed_share_of_frame: %.2f%%\n", 100 * count["unattributed"] / total
    printf "frame_samples: %d\n", total
}
