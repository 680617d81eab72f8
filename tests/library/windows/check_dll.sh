#!/usr/bin/env bash
# Checks what asfwriter.dll exports and imports: the members of CAsfWriter and
# nothing else; system DLLs and the runtime's wmvcore.dll and nothing else.
set -euo pipefail
dll=$1
objdump=$(command -v x86_64-w64-mingw32-objdump || true)
[[ -n $objdump ]] || { echo "check_dll.sh: x86_64-w64-mingw32-objdump is missing (binutils-mingw-w64-x86-64)" >&2; exit 1; }
status=0
headers=$("$objdump" -p "$dll")

# The export table's names, between its heading and the next blank line.
exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next } inside && NF == 0 { inside = 0 }
                inside { print $NF }' <<<"$headers" | x86_64-w64-mingw32-c++filt)
strangers=$(grep -v '^CAsfWriter::' <<<"$exported" || true)
if [[ -n $strangers ]]; then
  echo "exported besides CAsfWriter (hide these):"
  echo "$strangers"
  status=1
fi
for member in 'CAsfWriter()' 'Init()' 'AddVideo(int, int, int, int, int, int, int)' 'AddAudio(int, int, int)' \
              'OpenFile(char const*)' 'StartPrePass()' 'EndPrePass()' 'WriteSample(int, unsigned char const*, int)' \
              'CloseFile()' 'Close()' 'GetFileSize()'; do
  if ! grep -qxF "CAsfWriter::$member" <<<"$exported"; then
    echo "missing export: CAsfWriter::$member"
    status=1
  fi
done

imported=$(awk '/DLL Name:/ { print tolower($NF) }' <<<"$headers" | sort -u)
others=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|user32\.dll|advapi32\.dll|wmvcore\.dll|api-ms-win-crt-[a-z0-9-]+\.dll' \
         <<<"$imported" || true)
if [[ -n $others ]]; then
  echo "imports DLLs that a Windows machine does not have (link them statically):"
  echo "$others"
  status=1
fi
if ! grep -qxF wmvcore.dll <<<"$imported"; then
  echo "does not import wmvcore.dll: the factories must come from the system's runtime"
  status=1
fi
from_runtime=$(awk 'tolower($0) ~ /dll name: wmvcore.dll/ { inside = 1; next } /DLL Name:/ { inside = 0 }
                    inside { print $NF }' <<<"$headers")
for factory in WMCreateProfileManager WMCreateWriter WMCreateWriterFileSink; do
  if ! grep -qxF "$factory" <<<"$from_runtime"; then
    echo "$factory is not imported from wmvcore.dll"
    status=1
  fi
done
((status == 0)) && echo "exports: CAsfWriter only; imports: $(tr '\n' ' ' <<<"$imported")"
exit $status
