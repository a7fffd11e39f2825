// Rotas do lado do cliente: o servidor devolve index.html para qualquer caminho sem arquivo.
document.getElementById("rota").textContent = "Você está em " + location.pathname + location.search;
