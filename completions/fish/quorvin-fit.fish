# SPDX-License-Identifier: MIT
# fish completion for quorvin-fit.

complete -c quorvin-fit -s o -l output -r -d 'the file to write (.mp4, .m4v, .mkv, .webm)'
complete -c quorvin-fit -l max -x -d 'the size cap, or a preset' -a '(quorvin-calc plan --list-presets 2>/dev/null | string replace -r "\s.*" "")'
complete -c quorvin-fit -l video-codec -x -d 'video encoder' -a 'x264 x265 vp9 av1'
complete -c quorvin-fit -l audio-codec -x -d 'audio encoder' -a 'aac opus copy'
complete -c quorvin-fit -l audio-kbps -x -d 'audio bitrate per track'
complete -c quorvin-fit -l margin -x -d 'share of the cap kept free'
complete -c quorvin-fit -l tolerance -x -d 'how far under the cap is good enough'
complete -c quorvin-fit -l attempts -x -d 'encodes of pass 2 at most' -a '1 2 3 4 5 6 7 8 9 10'
complete -c quorvin-fit -l speed -x -d 'encoder speed' -a 'ultrafast superfast veryfast faster fast medium slow slower veryslow 0 1 2 3 4 5 6 7 8'
complete -c quorvin-fit -l report -r -d 'write a JSON report'
complete -c quorvin-fit -l force -d 'replace an existing OUTPUT'
complete -c quorvin-fit -l name -x -d "each file's name in DIR"
complete -c quorvin-fit -l container -x -d 'container of each file in DIR' -a 'mp4 mkv webm'
complete -c quorvin-fit -s j -l jobs -x -d 'files encoded at once'
complete -c quorvin-fit -l report-lines -r -d 'one JSON line per file'
complete -c quorvin-fit -s h -l help -d 'show the help'
complete -c quorvin-fit -l version -d 'show the version'
