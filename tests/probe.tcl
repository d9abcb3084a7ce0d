# Reads one script a line from standard input, evaluates it in the
# kestov-log beside it through Tk's send, and prints the result on one line;
# ends at the end of its input. Two lines are questions of its own, which
# every test that drives the window asks the same way:
#   buttons    the centres of the five buttons on the screen, top to bottom
#              (help text, Start, Exit, Count, Google Review), as x y pairs
#   namefield  1 once the Open dialog has given its name field the focus,
#              else 0: keys typed before then are lost
wm withdraw .
proc target {} {
    foreach i [winfo interps] {
        if {$i ne [tk appname]} { return $i }
    }
    error "no program to talk to"
}
# The buttons are placed once the toolkit's pending geometry work is done:
# read before, a button can still move.
proc buttons {} {
    send -- [target] {
        update idletasks
        concat {*}[lmap b {btn2_txt btn_open btn_save btn_cnt btn_greview} {
            set w .fr_buttons.$b
            list [expr {[winfo rootx $w] + [winfo width $w] / 2}] \
                [expr {[winfo rooty $w] + [winfo height $w] / 2}]
        }]
    }
}
proc namefield {} {
    expr {[send -- [target] focus] eq ".__tk_filedialog.contents.f2.ent"}
}
proc serve {} {
    if {[gets stdin line] < 0} { exit }
    if {$line in {buttons namefield}} {
        set failed [catch $line r]
    } else {
        set failed [catch {send -- [target] $line} r]
    }
    if {$failed} { set r "error: $r" }
    puts [string map [list \\ \\\\ \n \\n] $r]
    flush stdout
}
fileevent stdin readable serve
