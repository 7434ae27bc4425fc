# SPDX-License-Identifier: MIT
# fish completion for quorvin-calc and quorvin-calc plan.

function __quorvin_calc_presets
    quorvin-calc plan --list-presets 2>/dev/null | string replace -r '\s.*' ''
end

set -l calc 'not __fish_seen_subcommand_from plan'
set -l plan '__fish_seen_subcommand_from plan'

complete -c quorvin-calc -f
complete -c quorvin-calc -n $calc -a plan -d 'plan an encode in exact units'
complete -c quorvin-calc -n $calc -l length -x -d 'running time in minutes'
complete -c quorvin-calc -n $calc -l audio -x -d 'audio bitrate in kbit/s' -a '0 8 16 24 32 40 48 56 64 80 96 112 128 144 160 176 192 224 256 288 320 352 384 416 448'
complete -c quorvin-calc -n $calc -l size -x -d 'final size in MB'
complete -c quorvin-calc -n $calc -l cd -x -d 'final size of a CD' -a '650 700 1300 1400'
complete -c quorvin-calc -n $calc -l single-pass -d 'single-pass mode'
complete -c quorvin-calc -n $calc -l double-pass -d 'double-pass mode'
complete -c quorvin-calc -n $calc -l kbps -d 'print only the suggested figure'
complete -c quorvin-calc -n $calc -l batch -d 'read lines from standard input'
complete -c quorvin-calc -n $calc -l help -d 'show the help'
complete -c quorvin-calc -n $calc -l version -d 'show the version'

complete -c quorvin-calc -n $plan -l target -x -d 'the size cap, or a preset' -a '(__quorvin_calc_presets)'
complete -c quorvin-calc -n $plan -l duration -x -d 'running time'
complete -c quorvin-calc -n $plan -l frames -x -d 'running time as a frame count'
complete -c quorvin-calc -n $plan -l fps -x -d 'video frame rate' -a '23.976 24 25 29.97 30 50 59.94 60'
complete -c quorvin-calc -n $plan -l audio-track -x -d 'an audio track to encode'
complete -c quorvin-calc -n $plan -l audio-bytes -x -d 'an audio track already encoded'
complete -c quorvin-calc -n $plan -l extra-bytes -x -d 'subtitles, attachments, chapters'
complete -c quorvin-calc -n $plan -l container -x -d 'container' -a 'mp4 mkv webm avi ts m2ts none'
complete -c quorvin-calc -n $plan -l margin -x -d 'share of the cap kept free'
complete -c quorvin-calc -n $plan -l solve -x -d 'what to solve for' -a 'video size duration'
complete -c quorvin-calc -n $plan -l video-kbps -x -d 'video bit rate in kbit/s'
complete -c quorvin-calc -n $plan -l video-bytes -x -d 'size of an encoded video stream'
complete -c quorvin-calc -n $plan -l json -d 'print one JSON object'
complete -c quorvin-calc -n $plan -l kbps -d 'print only the video kbit/s'
complete -c quorvin-calc -n $plan -l batch -d 'read one plan a line from standard input'
complete -c quorvin-calc -n $plan -l list-presets -d 'print the preset caps'
complete -c quorvin-calc -n $plan -l help -d 'show the help'
complete -c quorvin-calc -n $plan -l version -d 'show the version'
