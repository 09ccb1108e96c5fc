// Diagnostic lines of the bitstream parsers. The parsers describe every refusal and oddity in a
// line of text; where the lines go is chosen once by the process: nowhere (the default, so that
// decoding a stream per key frame writes nothing), standard output, or a sink of the caller's.
// Thread safety: the sink is an atomic pointer; set it before parsing starts. A sink may be
// called from every thread that parses.
#pragma once

namespace zeqvc {

// Receives one formatted diagnostic line (with the trailing newline where the parser wrote one).
using BitstreamDiagnosticSink = void (*)(const char* line);

// Installs `sink` (nullptr: diagnostics are dropped). Returns the sink that was installed before.
BitstreamDiagnosticSink SetBitstreamDiagnosticSink(BitstreamDiagnosticSink sink);

// A sink that writes each line to standard output.
void BitstreamDiagnosticsToStdout(const char* line);

// printf-style: formats and hands the line to the installed sink, if any.
void bs_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zeqvc
