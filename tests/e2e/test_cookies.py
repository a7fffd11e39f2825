"""Cookies com validade sobrevivem ao reinício do app; os de sessão morrem com ele."""

from conftest import PREFIXO_DE_LOGIN

# A página conta os cookies que encontrou (por um pedido de login que chega ao navegador falso)
# e depois define um persistente e um de sessão.
PAGINA = f"""<!doctype html><title>Quorvel</title><script>
fetch("/__quorvel/abrir-login", {{ method: "POST",
  body: "{PREFIXO_DE_LOGIN}cookies=" + encodeURIComponent(document.cookie || "nenhum") }});
document.cookie = "lembrar=sim; max-age=86400; path=/";
document.cookie = "sessao=sim; path=/";
</script>"""


def test_cookie_persistente_sobrevive_ao_reinicio_e_o_de_sessao_nao(ambiente, tmp_path):
    export = tmp_path / "export_cookies"
    export.mkdir()
    (export / "index.html").write_text(PAGINA)
    primeiro = ambiente.iniciar_app(web=export, nome="primeiro")
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}cookies=nenhum")
    [janela] = ambiente.esperar_janelas(1)
    # Fechado como o usuário fecha: Ctrl+W na janela, e o app sai com ela.
    ambiente.xdotool("windowfocus", "--sync", janela)
    ambiente.xdotool("key", "ctrl+w")
    assert primeiro.esperar_fim() == 0
    ambiente.iniciar_app(web=export, nome="segundo")
    ambiente.esperar_endereco(f"{PREFIXO_DE_LOGIN}cookies=lembrar%3Dsim")
    # O arquivo dos cookies fica com os outros dados do motor, só do usuário.
    banco = ambiente.dados / "app.quorvel.desktop" / "webkit" / "cookies.sqlite"
    assert banco.is_file()
