#!/usr/bin/env bash
# Checks what libasfwriter.so exports: the members of CAsfWriter and nothing
# else of ours, with the runtime's three factories left undefined.
set -euo pipefail
library=$1
status=0

defined=$(nm -DC --defined-only "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }')
# Symbols every shared object carries from the toolchain, not from our code.
ours=$(grep -vxE '_init|_fini|__bss_start|_edata|_end' <<<"$defined" || true)
strangers=$(grep -v '^CAsfWriter::' <<<"$ours" || true)
if [[ -n $strangers ]]; then
  echo "exported besides CAsfWriter (hide these):"
  echo "$strangers"
  status=1
fi
for member in 'CAsfWriter()' 'Init()' 'AddVideo(int, int, int, int, int, int, int)' 'AddAudio(int, int, int)' \
              'OpenFile(char const*)' 'StartPrePass()' 'EndPrePass()' 'WriteSample(int, unsigned char const*, int)' \
              'CloseFile()' 'Close()' 'GetFileSize()'; do
  if ! grep -qxF "CAsfWriter::$member" <<<"$ours"; then
    echo "missing export: CAsfWriter::$member"
    status=1
  fi
done

undefined=$(nm -D --undefined-only "$library" | awk '{ print $NF }')
for factory in WMCreateProfileManager WMCreateWriter WMCreateWriterFileSink; do
  if ! grep -qxF "$factory" <<<"$undefined"; then
    echo "$factory is not left undefined for the runtime to provide"
    status=1
  fi
done
((status == 0)) && echo "exports: CAsfWriter only; factories undefined"
exit $status
