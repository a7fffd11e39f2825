-- Resumo do wrk numa linha chave=valor: o texto normal do wrk troca de
-- unidade (us/ms/s, KB/MB/GB) e seria frágil de interpretar no shell.
-- Tempos em microssegundos; %.0f porque os contadores podem passar de 2^31.
function done(resumo, latencia, requisicoes)
   local e = resumo.errors
   io.write(string.format(
      "resumo_wrk requisicoes=%.0f bytes=%.0f duracao_us=%.0f p50_us=%.0f p99_us=%.0f p999_us=%.0f max_us=%.0f erros_socket=%.0f erros_status=%.0f\n",
      resumo.requests, resumo.bytes, resumo.duration,
      latencia:percentile(50), latencia:percentile(99), latencia:percentile(99.9), latencia.max,
      e.connect + e.read + e.write + e.timeout, e.status))
end
