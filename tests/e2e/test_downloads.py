"""Downloads: destino numerado na pasta Downloads, nunca sobrescrever, revelar no gerenciador de
arquivos (ou abrir a pasta), e nada mostrado quando o download falha."""

import socket
import threading

from conftest import EXECUTAVEL, PRAZO, Comandos, esperar


class Baixar(Comandos):
    """Cada lote vira cliques em links de download, um depois do outro."""

    def baixar(self, *itens):
        self.enviar(list(itens))


def iniciar(ambiente, export, gerenciador=True):
    if gerenciador:
        ambiente.iniciar_gerenciador_de_arquivos()
    app = ambiente.iniciar_app(web=export)
    app.esperar_linha("[quorvel] servindo")
    return app, Baixar(export)


def esperar_mostrados(ambiente, quantos):
    return esperar(lambda: (m := ambiente.itens_mostrados()) and len(m) >= quantos and m,
                   PRAZO, lambda: f"mostrados: {ambiente.itens_mostrados()}; pasta: "
                                  f"{ambiente.baixados()}")


def test_nome_ocupado_ganha_numero_e_a_copia_salva_e_a_selecionada(ambiente, export_de_downloads):
    (export_de_downloads / "dados.csv").write_text("novo\n")
    ambiente.downloads.mkdir()
    existente = ambiente.downloads / "dados.csv"
    existente.write_text("antigo\n")
    app, comandos = iniciar(ambiente, export_de_downloads)

    comandos.baixar({"href": "/dados.csv", "nome": "dados.csv"})
    [primeiro] = esperar_mostrados(ambiente, 1)
    assert primeiro == ambiente.downloads / "dados (1).csv"
    comandos.baixar({"href": "/dados.csv", "nome": "dados.csv"})
    mostrados = esperar_mostrados(ambiente, 2)
    assert mostrados[1] == ambiente.downloads / "dados (2).csv"

    assert existente.read_text() == "antigo\n"  # o que já existia nunca é tocado
    for mostrado in mostrados:
        assert mostrado.read_text() == "novo\n"
    assert ambiente.baixados() == ["dados (1).csv", "dados (2).csv", "dados.csv"]
    assert ambiente.enderecos_de_pastas() == []  # com gerenciador, nada é aberto
    assert app.linhas()[1:] == []  # nenhuma linha além de "servindo"


def test_dois_downloads_de_mesmo_nome_ao_mesmo_tempo_salvam_os_dois(ambiente,
                                                                   export_de_downloads):
    _, comandos = iniciar(ambiente, export_de_downloads)
    # Os dois corpos só saem depois de os dois downloads terem começado.
    servidor = ServidorDeDownloads([("mesmo.bin", b"A" * 100_000), ("mesmo.bin", b"B" * 100_000)])
    try:
        comandos.baixar({"href": f"{servidor.origem}/a"}, {"href": f"{servidor.origem}/b"})
        esperar(lambda: len(ambiente.baixados()) >= 2, PRAZO,
                lambda: f"reservados: {ambiente.baixados()}")
    finally:
        servidor.liberar(completar=True)
    mostrados = esperar_mostrados(ambiente, 2)
    assert sorted(p.name for p in mostrados) == ["mesmo (1).bin", "mesmo.bin"]
    assert sorted(p.read_bytes() for p in mostrados) == [b"A" * 100_000, b"B" * 100_000]


def test_sem_gerenciador_no_barramento_abre_a_pasta_e_nunca_o_arquivo(ambiente,
                                                                     export_de_downloads):
    _, comandos = iniciar(ambiente, export_de_downloads, gerenciador=False)
    # Download de blob: o nome vem do atributo download.
    comandos.baixar({"blob": "a;b\n1;2\n", "nome": "relatorio-quorvel.csv"})
    esperar(ambiente.enderecos_de_pastas, PRAZO,
            lambda: f"a pasta não foi aberta; pasta: {ambiente.baixados()}")
    salvo = ambiente.downloads / "relatorio-quorvel.csv"
    assert salvo.read_text() == "a;b\n1;2\n"
    assert ambiente.enderecos_de_pastas() == [ambiente.downloads]


def test_blob_salvo_com_o_nome_do_atributo_download(ambiente, export_de_downloads):
    _, comandos = iniciar(ambiente, export_de_downloads)
    comandos.baixar({"blob": "x;y\n", "nome": "planilha.csv"})
    [mostrado] = esperar_mostrados(ambiente, 1)
    assert mostrado == ambiente.downloads / "planilha.csv"
    assert mostrado.read_text() == "x;y\n"


class ServidorDeDownloads:
    """Cada conexão recebe a próxima resposta da lista (nome sugerido, corpo): a cabeça e um
    pedaço do corpo saem na hora; o resto, ou a conexão fechada no meio, só quando liberado."""

    PEDACO = 1024

    def __init__(self, respostas):
        self.respostas = respostas
        self.ouvinte = socket.create_server(("127.0.0.1", 0))
        self.origem = f"http://127.0.0.1:{self.ouvinte.getsockname()[1]}"
        self.liberado = threading.Event()
        self.completar = False
        self.threads = [threading.Thread(target=self._atender, args=(r,), daemon=True)
                        for r in respostas]
        self.aceitar = threading.Thread(target=self._aceitar, daemon=True)
        self.aceitar.start()

    def _aceitar(self):
        for thread in self.threads:
            conexao, _ = self.ouvinte.accept()
            thread._args = (conexao,) + thread._args
            thread.start()

    def _atender(self, conexao, resposta):
        nome, corpo = resposta
        with conexao:
            conexao.recv(65536)
            conexao.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            b"Content-Disposition: attachment; filename=\"" + nome.encode() +
                            b"\"\r\nContent-Length: " + str(len(corpo)).encode() + b"\r\n\r\n" +
                            corpo[:self.PEDACO])
            self.liberado.wait(PRAZO)
            if self.completar:
                conexao.sendall(corpo[self.PEDACO:])

    def liberar(self, completar):
        self.completar = completar
        self.liberado.set()
        self.aceitar.join(PRAZO)
        for thread in self.threads:
            if thread.is_alive() or thread._started.is_set():
                thread.join(PRAZO)
        self.ouvinte.close()


def test_download_que_falha_nao_mostra_nada_nem_deixa_a_reserva(ambiente, export_de_downloads):
    app, comandos = iniciar(ambiente, export_de_downloads)
    servidor = ServidorDeDownloads([("quebrado.bin", b"x" * 10_000_000)])
    try:
        comandos.baixar({"href": f"{servidor.origem}/quebrado"})
        reservado = ambiente.downloads / "quebrado.bin"
        esperar(reservado.exists, PRAZO, "o destino não foi reservado")
    finally:
        servidor.liberar(completar=False)  # a conexão cai no meio do corpo
    esperar(lambda: not ambiente.baixados(), PRAZO,
            lambda: f"sobrou na pasta: {ambiente.baixados()}")
    # Um download que dá certo depois prova que o primeiro já acabou sem mostrar nada.
    (export_de_downloads / "depois.txt").write_text("ok\n")
    comandos.baixar({"href": "/depois.txt", "nome": "depois.txt"})
    assert esperar_mostrados(ambiente, 1) == [ambiente.downloads / "depois.txt"]
    assert ambiente.enderecos_de_pastas() == []
    assert app.linhas()[1:] == []


def test_sem_pasta_downloads_e_sem_diretorio_de_trabalho_salva_na_pasta_pessoal(
        ambiente, export_de_downloads):
    # Sem XDG_DOWNLOAD_DIR (o GLib não dá pasta nenhuma) e com o diretório de trabalho apagado:
    # o arquivo vai para a pasta pessoal, nunca para um caminho relativo que o motor recusa.
    (ambiente.config / "user-dirs.dirs").unlink()
    ambiente.iniciar_gerenciador_de_arquivos()
    apagado = ambiente.raiz / "apagado"
    apagado.mkdir()
    app = ambiente.iniciar_app(web=export_de_downloads, comando=[
        "sh", "-c", f'cd "{apagado}" && rmdir "{apagado}" && exec "{EXECUTAVEL.resolve()}"'])
    app.esperar_linha("[quorvel] servindo")
    Baixar(export_de_downloads).baixar({"blob": "a;b\n1;2\n", "nome": "sem-pasta.csv"})
    salvo = ambiente.home / "sem-pasta.csv"
    assert esperar_mostrados(ambiente, 1) == [salvo]
    assert salvo.read_text() == "a;b\n1;2\n"
    assert "CRITICAL" not in app.saida()
