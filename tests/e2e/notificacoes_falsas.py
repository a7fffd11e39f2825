"""Um servidor de notificações do desktop (org.freedesktop.Notifications) de mentira, no
barramento de sessão do teste: anota cada notificação em argv[1] (uma linha JSON por Notify) e,
quando o arquivo argv[2] aparece, "clica" na última (ActionInvoked com a ação padrão). Cria
argv[3] quando tem o nome."""

import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
  <arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/>
</method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

CAMINHO = "/org/freedesktop/Notifications"
NOME = "org.freedesktop.Notifications"
anotacoes, gatilho, pronto = sys.argv[1:4]
estado = {"ultima": 0, "conexao": None}


def chamada(conexao, remetente, caminho, interface, metodo, parametros, invocacao):
    if metodo == "GetCapabilities":
        invocacao.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    elif metodo == "GetServerInformation":
        invocacao.return_value(GLib.Variant("(ssss)", ("falso", "quorvel", "1", "1.2")))
    elif metodo == "CloseNotification":
        invocacao.return_value(None)
    elif metodo == "Notify":
        app, _, _, resumo, corpo, acoes, _, _ = parametros.unpack()
        estado["ultima"] += 1
        with open(anotacoes, "a") as arquivo:
            arquivo.write(json.dumps({"app": app, "resumo": resumo, "corpo": corpo,
                                      "acoes": acoes}) + "\n")
        invocacao.return_value(GLib.Variant("(u)", (estado["ultima"],)))


def olhar_gatilho():
    if os.path.exists(gatilho) and estado["conexao"] and estado["ultima"]:
        os.unlink(gatilho)
        for sinal, valores in [("ActionInvoked", GLib.Variant("(us)", (estado["ultima"], "default"))),
                               ("NotificationClosed", GLib.Variant("(uu)", (estado["ultima"], 2)))]:
            estado["conexao"].emit_signal(None, CAMINHO, NOME, sinal, valores)
    return True


def adquirido(conexao, nome):
    estado["conexao"] = conexao
    open(pronto, "w").close()


def ligado(conexao, nome):
    no = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    conexao.register_object(CAMINHO, no.interfaces[0], chamada, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, NOME, Gio.BusNameOwnerFlags.NONE, ligado, adquirido, None)
GLib.timeout_add(50, olhar_gatilho)
GLib.MainLoop().run()
