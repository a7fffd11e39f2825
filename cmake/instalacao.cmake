# Regras de instalação e pacote .deb (CPack).
# Incluído pelo CMakeLists.txt da raiz depois que todos os alvos existem.
include_guard(GLOBAL)
include(GNUInstallDirs)

# Arquivos de empacotamento ficam na raiz do repositório, um nível acima desta pasta.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH quorvel_raiz)

set(quorvel_app_id "${QUORVEL_APP_ID}")

install(TARGETS quorvel-desktop quorvel-servir RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Como o dh_strip: sem símbolos de depuração nem as seções que só dizem qual compilador foi
# (menos na instalação de um build de depuração, que quer os símbolos).
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(executavel quorvel-desktop quorvel-servir)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      --remove-section=.note --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${executavel}\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

# Documentação do pacote: changelog e páginas de manual comprimidos sem nome nem hora (o mesmo
# fonte dá o mesmo arquivo), copyright no formato do Debian.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(quorvel_gerador_de_manual "${quorvel_raiz}/scripts/gerar_manual.py")
set(quorvel_changelog "${quorvel_raiz}/empacotamento/changelog")
file(STRINGS "${quorvel_changelog}" quorvel_primeira_entrada LIMIT_COUNT 1)
if(NOT quorvel_primeira_entrada MATCHES "^quorvel-desktop \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "empacotamento/changelog não começa pela versão ${PROJECT_VERSION}")
endif()
set(quorvel_documentos ${PROJECT_BINARY_DIR}/documentos)
set(quorvel_arquivos_de_documentos ${quorvel_documentos}/changelog.gz)
add_custom_command(
  OUTPUT ${quorvel_documentos}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_documentos}
  COMMAND Python3::Interpreter ${quorvel_gerador_de_manual} comprimir ${quorvel_changelog}
          ${quorvel_documentos}/changelog.gz
  DEPENDS ${quorvel_changelog} ${quorvel_gerador_de_manual}
  VERBATIM)
foreach(manual quorvel-desktop quorvel-servir)
  set(texto "${quorvel_raiz}/empacotamento/manuais/${manual}.1.txt")
  add_custom_command(
    OUTPUT ${quorvel_documentos}/${manual}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_documentos}
    COMMAND Python3::Interpreter ${quorvel_gerador_de_manual} manual ${texto} ${quorvel_changelog}
            ${PROJECT_VERSION} ${quorvel_documentos}/${manual}.1.gz
    DEPENDS ${texto} ${quorvel_changelog} ${quorvel_gerador_de_manual}
    VERBATIM)
  list(APPEND quorvel_arquivos_de_documentos ${quorvel_documentos}/${manual}.1.gz)
  install(FILES ${quorvel_documentos}/${manual}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(documentos ALL DEPENDS ${quorvel_arquivos_de_documentos})
install(FILES ${quorvel_documentos}/changelog.gz "${quorvel_raiz}/empacotamento/copyright"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel-desktop)
install(FILES "${quorvel_raiz}/empacotamento/quorvel-desktop.lintian-overrides"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel-desktop)

# Export do app web: o executável procura em <bindir>/../share/quorvel-desktop/web.
# Caminho relativo vale a partir da raiz do código-fonte.
set(QUORVEL_EXPORT_WEB "" CACHE PATH "Pasta do export web da Quorvel a empacotar (vazio: não instala)")
if(QUORVEL_EXPORT_WEB)
  set(quorvel_export_web "${QUORVEL_EXPORT_WEB}")
  cmake_path(ABSOLUTE_PATH quorvel_export_web BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" NORMALIZE)
  if(NOT IS_DIRECTORY "${quorvel_export_web}")
    message(FATAL_ERROR "QUORVEL_EXPORT_WEB não é uma pasta: ${quorvel_export_web}")
  endif()
  if(NOT EXISTS "${quorvel_export_web}/index.html")
    message(WARNING "QUORVEL_EXPORT_WEB não tem index.html: ${quorvel_export_web}")
  endif()
  # A barra final copia o conteúdo da pasta, não a pasta em si.
  string(REGEX REPLACE "/+$" "" quorvel_export_web "${quorvel_export_web}")
  install(DIRECTORY "${quorvel_export_web}/"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel-desktop/web)
endif()

install(FILES "${quorvel_raiz}/empacotamento/${quorvel_app_id}.desktop"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${quorvel_raiz}/empacotamento/${quorvel_app_id}.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Ícones no tema hicolor, com o nome do id da aplicação.
set(quorvel_icones_hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES "${quorvel_raiz}/icons/32x32.png"
  DESTINATION ${quorvel_icones_hicolor}/32x32/apps RENAME ${quorvel_app_id}.png)
install(FILES "${quorvel_raiz}/icons/128x128.png"
  DESTINATION ${quorvel_icones_hicolor}/128x128/apps RENAME ${quorvel_app_id}.png)
install(FILES "${quorvel_raiz}/icons/128x128@2x.png"
  DESTINATION ${quorvel_icones_hicolor}/256x256/apps RENAME ${quorvel_app_id}.png)
install(FILES "${quorvel_raiz}/icons/quorvel.svg"
  DESTINATION ${quorvel_icones_hicolor}/scalable/apps RENAME ${quorvel_app_id}.svg)

# Pacote .deb (feito no Debian 12, instala também no 13).
set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME "quorvel-desktop")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Serve o export do app web da Quorvel a partir de um servidor local,"
  "acessível só pela própria máquina, e o mostra numa janela nativa"
  "(GTK 4 + WebKitGTK).")
set(CPACK_PACKAGE_CONTACT "Equipe Quorvel <desktop@quorvel.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Já removidos na instalação (acima), com as seções que o strip padrão deixa.
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Equipe Quorvel <desktop@quorvel.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
# Arquivos de controle do pacote com as permissões que o dpkg espera.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.app")
# As dependências saem dos executáveis: o dpkg-shlibdeps lê as bibliotecas que eles carregam e
# escreve os pacotes e as versões mínimas (uma lista à mão esquecia a do Boost.URL).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A correção ortográfica dos campos de texto, em português quando o locale não diz outro idioma;
# o quorvel-servir entrega o login ao navegador padrão pelo xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-pt-br, xdg-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
