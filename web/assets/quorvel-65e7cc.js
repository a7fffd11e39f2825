// Quorvel: app de página única. O servidor devolve index.html para qualquer caminho sem
// arquivo, então todas as rotas são resolvidas aqui.
"use strict";

(() => {
  const ORIGEM_DO_APP = "http://127.0.0.1:47563";
  const ENDERECO_DE_LOGIN =
    "https://auth.quorvel.app/auth/v1/authorize?provider=quorvel&redirect_to=" +
    encodeURIComponent(ORIGEM_DO_APP + "/auth/callback");
  const CHAVE_COMPACTO = "quorvel.compacto";

  // Dados de exemplo dos relatórios.
  const MESES = [
    { mes: "Janeiro", pedidos: 112, receita: 15230.4 },
    { mes: "Fevereiro", pedidos: 98, receita: 13875.1 },
    { mes: "Março", pedidos: 131, receita: 18920.75 },
    { mes: "Abril", pedidos: 124, receita: 17402.0 },
    { mes: "Maio", pedidos: 147, receita: 21310.9 },
    { mes: "Junho", pedidos: 139, receita: 20045.35 },
  ];

  const moeda = new Intl.NumberFormat("pt-BR", { style: "currency", currency: "BRL" });
  const numero = new Intl.NumberFormat("pt-BR");
  const dentroDoDesktop = navigator.userAgent.includes("QuorvelDesktop");

  // Cria um elemento; filhos em texto viram nós de texto (nada de HTML vindo de fora).
  function h(tag, props, ...filhos) {
    const el = document.createElement(tag);
    for (const [chave, valor] of Object.entries(props || {})) {
      if (valor == null || valor === false) continue;
      if (chave.startsWith("on")) el.addEventListener(chave.slice(2), valor);
      else if (chave === "class") el.className = valor;
      else el.setAttribute(chave, valor === true ? "" : valor);
    }
    for (const filho of filhos.flat()) {
      if (filho == null || filho === false) continue;
      el.append(filho instanceof Node ? filho : String(filho));
    }
    return el;
  }

  // Escapa texto para o HTML escrito com document.write.
  function escapar(texto) {
    return String(texto).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  }

  function mostrarAviso(el, tipo, texto) {
    el.dataset.tipo = tipo;
    el.textContent = texto;
  }

  function totais() {
    const pedidos = MESES.reduce((soma, m) => soma + m.pedidos, 0);
    const receita = MESES.reduce((soma, m) => soma + m.receita, 0);
    return { pedidos, receita, ticket: receita / pedidos };
  }

  function tabelaDeMeses() {
    const t = totais();
    return h("table", { class: "tabela" },
      h("thead", {}, h("tr", {},
        h("th", { scope: "col" }, "Mês"),
        h("th", { scope: "col", class: "num" }, "Pedidos"),
        h("th", { scope: "col", class: "num" }, "Receita"))),
      h("tbody", {}, MESES.map((m) => h("tr", {},
        h("td", {}, m.mes),
        h("td", { class: "num" }, numero.format(m.pedidos)),
        h("td", { class: "num" }, moeda.format(m.receita))))),
      h("tfoot", {}, h("tr", {},
        h("td", {}, "Total"),
        h("td", { class: "num" }, numero.format(t.pedidos)),
        h("td", { class: "num" }, moeda.format(t.receita)))));
  }

  // --- Ações ---

  async function entrar(botao, estado) {
    botao.disabled = true;
    delete estado.dataset.status;
    mostrarAviso(estado, "info", "Abrindo o login…");
    try {
      const resposta = await fetch("/__quorvel/abrir-login", {
        method: "POST",
        body: ENDERECO_DE_LOGIN,
        cache: "no-store",
      });
      estado.dataset.status = String(resposta.status);
      if (resposta.status === 204) {
        mostrarAviso(estado, "ok", "Abrimos o login no seu navegador.");
      } else if (resposta.status === 403) {
        mostrarAviso(estado, "erro", "Abra pela Quorvel Desktop para entrar.");
      } else {
        mostrarAviso(estado, "erro", `Não foi possível abrir o login (HTTP ${resposta.status}).`);
      }
    } catch {
      estado.dataset.status = "0";
      mostrarAviso(estado, "erro", "Não foi possível falar com o app. Tente de novo.");
    } finally {
      botao.disabled = false;
    }
  }

  // CSV com ";" e vírgula decimal, como o Excel em português espera.
  function paraCsv(linhas) {
    const campo = (v) => {
      const s = String(v);
      return /[";\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
    };
    return linhas.map((l) => l.map(campo).join(";")).join("\r\n") + "\r\n";
  }

  function baixarCsv() {
    const linhas = [["Mês", "Pedidos", "Receita (R$)"]].concat(
      MESES.map((m) => [m.mes, m.pedidos, m.receita.toFixed(2).replace(".", ",")]));
    // BOM para o Excel reconhecer UTF-8.
    const arquivo = new Blob(["\uFEFF" + paraCsv(linhas)], { type: "text/csv;charset=utf-8" });
    const url = URL.createObjectURL(arquivo);
    const link = h("a", { href: url, download: "relatorio-quorvel.csv", hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    // Dá tempo ao download antes de liberar o blob.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // Abre about:blank e escreve nela um relatório pronto para imprimir.
  function abrirRelatorioImprimivel(estado) {
    const janela = window.open("");
    if (!janela) {
      mostrarAviso(estado, "erro", "Não foi possível abrir a janela do relatório.");
      return;
    }
    const titulo = `Relatório Quorvel — ${new Date().toLocaleDateString("pt-BR")}`;
    const t = totais();
    const linhas = MESES.map((m) =>
      `<tr><td>${escapar(m.mes)}</td><td class="num">${escapar(numero.format(m.pedidos))}</td>` +
      `<td class="num">${escapar(moeda.format(m.receita))}</td></tr>`).join("");
    const total = `<tr><td>Total</td><td class="num">${escapar(numero.format(t.pedidos))}</td>` +
      `<td class="num">${escapar(moeda.format(t.receita))}</td></tr>`;
    const doc = janela.document;
    doc.open();
    doc.write(`<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>${escapar(titulo)}</title>
<style>
body { margin: 2rem; font: 14px/1.5 system-ui, "DejaVu Sans", sans-serif; color: #1b2333; }
h1 { margin: 0 0 .25rem; font-size: 1.4rem; color: #005ded; }
p { margin: 0 0 1rem; color: #5b6678; }
table { width: 100%; border-collapse: collapse; }
th, td { padding: .4rem .6rem; border-bottom: 1px solid #dde3ee; text-align: left; }
.num { text-align: right; font-variant-numeric: tabular-nums; }
tfoot td { font-weight: 700; }
</style></head>
<body>
<h1>${escapar(titulo)}</h1>
<p>Pedidos e receita do primeiro semestre.</p>
<table>
<thead><tr><th>Mês</th><th class="num">Pedidos</th><th class="num">Receita</th></tr></thead>
<tbody>${linhas}</tbody>
<tfoot>${total}</tfoot>
</table>
</body></html>`);
    doc.close();
    doc.title = titulo;
    mostrarAviso(estado, "ok", "Relatório aberto em outra janela.");
  }

  // Botões e links de relatório, iguais no Início e em Relatórios.
  function acoesDeRelatorio() {
    const estado = h("p", { id: "estado-relatorio", class: "aviso", role: "status" });
    return [
      h("div", { class: "acoes" },
        h("button", { id: "baixar-csv", type: "button", class: "botao", onclick: baixarCsv },
          "Baixar CSV"),
        h("button", {
          id: "imprimir", type: "button", class: "botao secundario",
          onclick: () => abrirRelatorioImprimivel(estado),
        }, "Imprimir relatório"),
        h("a", { id: "abrir-mensal", class: "botao secundario", href: "/relatorios/mensal", target: "_blank" },
          "Abrir relatório mensal"),
        h("a", { id: "baixar-exemplo", class: "botao secundario", href: "/downloads/exemplo.csv", download: true },
          "Planilha de exemplo")),
      estado,
    ];
  }

  // --- Telas ---

  function telaInicio() {
    const estado = h("p", { id: "estado-login", class: "aviso", role: "status" });
    const botao = h("button", { id: "entrar", type: "button", class: "botao" }, "Entrar");
    botao.addEventListener("click", () => entrar(botao, estado));
    return [
      h("h1", {}, "Boas-vindas à Quorvel"),
      h("p", { class: "subtitulo" }, "Seus pedidos e relatórios num só lugar."),
      h("div", { class: "grade" },
        h("section", { class: "cartao" },
          h("h2", {}, "Sua conta"),
          h("p", {}, "Entre com a sua conta Quorvel. O login abre no seu navegador."),
          botao, estado),
        h("section", { class: "cartao" },
          h("h2", {}, "Ajuda"),
          h("ul", { class: "lista-links" },
            h("li", {}, h("a", { id: "site-externo", href: "https://quorvel.app", target: "_blank", rel: "noopener" },
              "Site da Quorvel")),
            h("li", {}, h("a", { id: "suporte-email", href: "mailto:suporte@quorvel.app" },
              "suporte@quorvel.app"))))),
      h("section", { class: "cartao" },
        h("h2", {}, "Relatórios"),
        h("p", {}, "Baixe os números do semestre ou abra um relatório para imprimir."),
        acoesDeRelatorio()),
    ];
  }

  function telaRelatorios() {
    return [
      h("h1", {}, "Relatórios"),
      h("p", { class: "subtitulo" }, "Pedidos e receita do primeiro semestre."),
      h("section", { class: "cartao" }, tabelaDeMeses()),
      h("section", { class: "cartao" }, h("h2", {}, "Exportar"), acoesDeRelatorio()),
    ];
  }

  function telaMensal() {
    const t = totais();
    const ultimo = MESES[MESES.length - 1];
    return [
      h("h1", {}, "Relatório mensal"),
      h("p", { class: "subtitulo" }, `Fechamento de ${ultimo.mes.toLowerCase()} e acumulado do semestre.`),
      h("dl", { class: "resumo" },
        h("div", {}, h("dt", {}, `Pedidos em ${ultimo.mes.toLowerCase()}`), h("dd", {}, numero.format(ultimo.pedidos))),
        h("div", {}, h("dt", {}, "Receita no semestre"), h("dd", {}, moeda.format(t.receita))),
        h("div", {}, h("dt", {}, "Ticket médio"), h("dd", {}, moeda.format(t.ticket)))),
      h("section", { class: "cartao" }, tabelaDeMeses()),
      h("div", { class: "acoes nao-imprimir" },
        h("button", { id: "imprimir-pagina", type: "button", class: "botao", onclick: () => window.print() },
          "Imprimir"),
        h("a", { class: "botao secundario", href: "/relatorios" }, "Todos os relatórios")),
    ];
  }

  function lerCompacto() {
    try {
      return localStorage.getItem(CHAVE_COMPACTO) === "1";
    } catch {
      return false;
    }
  }

  function gravarCompacto(ligado) {
    document.body.classList.toggle("compacto", ligado);
    try {
      localStorage.setItem(CHAVE_COMPACTO, ligado ? "1" : "0");
    } catch {
      // Sem armazenamento: vale só nesta sessão.
    }
  }

  function telaConfig() {
    return [
      h("h1", {}, "Configurações"),
      h("p", { class: "subtitulo" }, "Preferências deste computador."),
      h("section", { class: "cartao" },
        h("h2", {}, "Aparência"),
        h("label", { class: "opcao" },
          h("input", {
            id: "modo-compacto", type: "checkbox", checked: lerCompacto(),
            onchange: (e) => gravarCompacto(e.target.checked),
          }),
          "Modo compacto")),
      h("section", { class: "cartao" },
        h("h2", {}, "Sobre"),
        h("dl", { class: "dados" },
          h("dt", {}, "Ambiente"), h("dd", { id: "ambiente" }, dentroDoDesktop ? "Quorvel Desktop" : "Navegador"),
          h("dt", {}, "Endereço"), h("dd", {}, location.origin),
          h("dt", {}, "Ajuda"), h("dd", {},
            h("a", { id: "ajuda-externa", href: "https://quorvel.app/ajuda" }, "Central de ajuda")))),
    ];
  }

  function telaRetorno() {
    const consulta = location.search.slice(1);
    const busca = new URLSearchParams(consulta);
    const parametros = [...busca];
    const codigo = busca.get("code");
    const falha = busca.get("error_description") || busca.get("error");
    let mensagem;
    if (codigo) mensagem = h("p", { class: "aviso", "data-tipo": "ok" }, `Login recebido: code=${codigo}`);
    else if (falha) mensagem = h("p", { class: "aviso", "data-tipo": "erro" }, `O login não foi concluído: ${falha}`);
    else mensagem = h("p", { class: "aviso" }, "Nenhum dado de login recebido.");
    return [
      h("h1", {}, "Login"),
      h("p", { class: "subtitulo" }, "Retorno do navegador."),
      h("section", { class: "cartao" },
        mensagem,
        h("p", {}, "Consulta recebida: ", h("code", { id: "retorno" }, consulta)),
        h("table", { id: "parametros", class: "tabela" },
          h("thead", {}, h("tr", {}, h("th", { scope: "col" }, "Parâmetro"), h("th", { scope: "col" }, "Valor"))),
          h("tbody", {}, parametros.length
            ? parametros.map(([chave, valor]) => h("tr", {}, h("td", {}, h("code", {}, chave)), h("td", {}, valor)))
            : h("tr", {}, h("td", { colspan: "2" }, "Sem parâmetros."))))),
      h("a", { class: "botao secundario", href: "/" }, "Voltar ao início"),
    ];
  }

  function telaNaoEncontrada() {
    return [
      h("h1", {}, "Página não encontrada"),
      h("p", { class: "subtitulo" }, "Não achamos ", h("code", {}, location.pathname), " na Quorvel."),
      h("a", { class: "botao", href: "/" }, "Voltar ao início"),
    ];
  }

  // --- Rotas ---

  const ROTAS = {
    "/": { nome: "inicio", titulo: "Quorvel", tela: telaInicio },
    "/relatorios": { nome: "relatorios", titulo: "Relatórios — Quorvel", tela: telaRelatorios },
    "/relatorios/mensal": { nome: "relatorio-mensal", titulo: "Relatório mensal — Quorvel", tela: telaMensal },
    "/config": { nome: "config", titulo: "Configurações — Quorvel", tela: telaConfig },
    "/auth/callback": { nome: "retorno-login", titulo: "Login — Quorvel", tela: telaRetorno },
  };
  const NAO_ENCONTRADA = { nome: "nao-encontrada", titulo: "Página não encontrada — Quorvel", tela: telaNaoEncontrada };

  // "/relatorios/" e "/relatorios" são a mesma rota.
  function normalizar(caminho) {
    return caminho.replace(/\/+$/, "") || "/";
  }

  function marcarNavegacao(caminho) {
    for (const link of document.querySelectorAll(".nav a")) {
      const alvo = link.getAttribute("href");
      const ativo = alvo === "/" ? caminho === "/" : caminho === alvo || caminho.startsWith(alvo + "/");
      if (ativo) link.setAttribute("aria-current", "page");
      else link.removeAttribute("aria-current");
    }
  }

  function renderizar() {
    const caminho = normalizar(location.pathname);
    if (caminho !== location.pathname) {
      history.replaceState(history.state, "", caminho + location.search + location.hash);
    }
    const rota = ROTAS[caminho] || NAO_ENCONTRADA;
    document.title = rota.titulo;
    document.body.dataset.rota = rota.nome;
    document.getElementById("conteudo").replaceChildren(...rota.tela());
    marcarNavegacao(caminho);
    document.body.dataset.pronto = "1";
  }

  function navegar(url) {
    const destino = url.pathname + url.search + url.hash;
    if (destino !== location.pathname + location.search + location.hash) {
      history.pushState(null, "", destino);
    }
    renderizar();
    window.scrollTo(0, 0);
    // Leva o foco ao título da nova tela (leitores de tela).
    const titulo = document.querySelector("#conteudo h1");
    if (titulo) {
      titulo.tabIndex = -1;
      titulo.focus({ preventScroll: true });
    }
  }

  // Links internos navegam sem recarregar; arquivos, downloads, outras janelas e outros
  // endereços ficam com o navegador.
  document.addEventListener("click", (evento) => {
    if (evento.defaultPrevented || evento.button !== 0) return;
    if (evento.metaKey || evento.ctrlKey || evento.shiftKey || evento.altKey) return;
    const link = evento.target instanceof Element ? evento.target.closest("a[href]") : null;
    if (!link || link.hasAttribute("download")) return;
    if (link.target && link.target !== "_self") return;
    const url = new URL(link.href);
    if (url.origin !== location.origin) return;
    if (url.pathname.startsWith("/__quorvel/") || /\.[a-z0-9]+$/i.test(url.pathname)) return;
    evento.preventDefault();
    navegar(url);
  });

  window.addEventListener("popstate", renderizar);

  document.getElementById("agente").textContent = navigator.userAgent;
  document.body.classList.toggle("compacto", lerCompacto());
  renderizar();
})();
