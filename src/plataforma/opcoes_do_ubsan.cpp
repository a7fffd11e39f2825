// Sob a UBSan (só nos presets com sanitizers): as supressões do projeto, sem depender de quem roda
// pôr UBSAN_OPTIONS (que, posto, vale no lugar destas).

extern "C" const char* __ubsan_default_options();

extern "C" const char* __ubsan_default_options() {
  return "suppressions=" QUORVEL_SUPRESSOES_DA_UBSAN;
}
