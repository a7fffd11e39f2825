// Comandos do teste para a página: o teste escreve comandos.json no export (uma lista que só
// cresce) e a página passa cada comando novo, uma vez e em ordem, a `executar` (que pode ser
// assíncrona). Sem o arquivo, o servidor devolve o index.html, e a lista fica vazia.
"use strict";

async function acompanharComandos(executar) {
  let feitos = 0;
  for (;;) {
    try {
      const resposta = await fetch("/comandos.json", { cache: "no-store" });
      const comandos = resposta.headers.get("Content-Type").startsWith("application/json")
        ? await resposta.json() : [];
      for (; feitos < comandos.length; ++feitos) await executar(comandos[feitos]);
    } catch (erro) {
      // arquivo sendo escrito: tenta de novo
    }
    await new Promise((pronto) => setTimeout(pronto, 100));
  }
}
