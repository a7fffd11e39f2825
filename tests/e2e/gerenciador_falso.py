"""Gerenciador de arquivos falso: pega org.freedesktop.FileManager1 no barramento de sessão e
anota, uma por linha, cada URI que receber em ShowItems.

Uso: gerenciador_falso.py LOG PRONTO (PRONTO é criado quando o nome já é nosso).
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
"""


def main():
    log, pronto = sys.argv[1:3]
    interface = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def chamada(_conexao, _remetente, _caminho, _interface, metodo, parametros, invocacao):
        if metodo == "ShowItems":
            uris, _ = parametros.unpack()
            with open(log, "a") as arquivo:
                for uri in uris:
                    arquivo.write(uri + "\n")
        invocacao.return_value(None)

    def no_barramento(conexao, _nome):
        conexao.register_object("/org/freedesktop/FileManager1", interface, chamada, None, None)

    def nome_nosso(_conexao, _nome):
        open(pronto, "w").close()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1",
                     Gio.BusNameOwnerFlags.NONE, no_barramento, nome_nosso, None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
