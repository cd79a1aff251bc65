# Frame rates from the output file of Mesa's overlay layer (VK_LAYER_MESA_overlay with
# output_file=F,fps,frame_timing). The file starts with a header line naming its columns
# ("device, format, fps, frame_timing(us)"); every later line is one sampling interval (about
# 0.5 s, the layer's fps_sampling_period), written when the interval is over:
#   fps           frames presented in the interval divided by its length in seconds
#   frame_timing  the present-to-present times of those frames added up, in microseconds, which is
#                 the interval's length; fps * frame_timing / 1e6 is its whole number of frames
# (device and format are counters the layer only fills when asked for them.)
#
# Reads the intervals numbered `from` to `to` (1 is the first after the header; `to` 0 means the
# last) and prints one line:  min median max mean frames seconds
# where min, median and max are over the intervals' fps and mean is all frames over all seconds.
# Prints "0 0 0 0 0 0" when there is no interval in the range. With `exact` set, seconds are given to
# the microsecond, as the file has them, instead of to a tenth.

BEGIN {
    FS = ","
    if (from == "") from = 1
    if (to == "") to = 0
}

NR == 1 {
    for (i = 1; i <= NF; i++) {
        name = $i
        gsub(/ /, "", name)
        if (name == "fps") fpsColumn = i
        if (name ~ /^frame_timing/) timingColumn = i
    }
    if (!fpsColumn || !timingColumn) {
        print "overlay-rates.awk: the file has no fps and frame_timing columns" > "/dev/stderr"
        exit 2
    }
    next
}

{
    interval = NR - 1
    if (interval < from || (to > 0 && interval > to)) next
    fps = $fpsColumn + 0
    microseconds = $timingColumn + 0
    rates[++count] = fps
    frames += int(fps * microseconds / 1e6 + 0.5)
    seconds += microseconds / 1e6
}

END {
    if (fpsColumn && timingColumn) {
        if (count == 0) {
            print "0 0 0 0 0 0"
            exit 0
        }
        # Insertion sort: a benchmark run has at most a few hundred intervals.
        for (i = 2; i <= count; i++) {
            value = rates[i]
            for (j = i - 1; j >= 1 && rates[j] > value; j--) rates[j + 1] = rates[j]
            rates[j + 1] = value
        }
        if (count % 2) median = rates[(count + 1) / 2]
        else median = (rates[count / 2] + rates[count / 2 + 1]) / 2
        printf "%.1f %.1f %.1f %.1f %d " (exact ? "%.6f" : "%.1f") "\n", rates[1], median, rates[count], frames / seconds, frames, seconds
    }
}
