#!/bin/sh
# Builds the manifest fuzzer with the fuzz preset (clang, libFuzzer, ASan and UBSan) and runs it
# for a bounded time (VELMORA_FUZZ_SECONDS, 10 by default) from seeds: a full application
# manifest, one with prefixed namespaces, a broken one and one whose root is no assembly.
targets="manifest_fuzz"
. "$(dirname "$0")/fuzz_setup.sh"
cat > "$corpus/app" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="App" version="1.0.0.0"/>
  <file name="a.dll"/>
  <dependency><dependentAssembly><assemblyIdentity name="Dep" version="2.0.0.0"/></dependentAssembly></dependency>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application><supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/></application>
  </compatibility>
</assembly>
XML
printf '<asm:assembly xmlns:asm="urn:x"><asm:file name="b.dll"/></asm:assembly>' > "$corpus/prefixed"
printf '<assembly><file name="c.dll"></assembly>' > "$corpus/broken"
printf '<configuration/>' > "$corpus/other"
"$build/fuzz/manifest_fuzz" -max_len=8192 -max_total_time="$seconds" -print_final_stats=1 "$corpus"
