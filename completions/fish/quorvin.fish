# SPDX-License-Identifier: MIT
# fish completion for quorvin, the window.

complete -c quorvin -f
complete -c quorvin -o platform -x -d 'the Qt platform' -a 'xcb wayland offscreen'
complete -c quorvin -l help -d 'show the help'
complete -c quorvin -l version -d 'show the version'
