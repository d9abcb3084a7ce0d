# Reads one script a line from standard input, evaluates it in the
# kestov-log beside it through Tk's send, and prints the result on one line.
wm withdraw .
proc target {} {
    foreach i [winfo interps] {
        if {$i ne [tk appname]} { return $i }
    }
    error "no program to talk to"
}
proc serve {} {
    if {[gets stdin line] < 0} { exit }
    if {[catch {send -- [target] $line} r]} { set r "error: $r" }
    puts [string map [list \\ \\\\ \n \\n] $r]
    flush stdout
}
fileevent stdin readable serve
