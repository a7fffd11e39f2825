# Os dois comandos do README: `make run` e `make test`. Cada um instala o que falta.
.PHONY: run servir test dev bench bench-inicio deb testar-pacote testar-debian13 asan tsan fuzz \
	formatar dependencias

WEB ?= web

dependencias:
	@scripts/dependencias.sh build

# Compila em modo release e abre a Quorvel no export de exemplo.
run: dependencias
	cmake --preset release
	cmake --build --preset release
	QUORVEL_WEB_DIR=$(WEB) build/release/quorvel-desktop

# Só o servidor, para abrir o export num navegador qualquer (Ctrl+C para parar).
servir: dependencias
	cmake --preset release
	cmake --build --preset release
	build/release/quorvel-servir $(WEB)

# Pacote .deb com o export de exemplo dentro (build/release/quorvel-desktop_*.deb), julgado pelo
# lintian: qualquer erro ou aviso faz o alvo falhar.
deb:
	@scripts/dependencias.sh deb
	cmake --preset release -DQUORVEL_EXPORT_WEB=$(abspath $(WEB))
	cmake --build --preset release
	rm -f build/release/quorvel-desktop_*.deb
	# Datas dos arquivos no pacote = a da última entrada do changelog: o mesmo fonte dá o mesmo .deb.
	cd build/release && SOURCE_DATE_EPOCH=$$(../../scripts/gerar_manual.py data ../../empacotamento/changelog) cpack -G DEB
	lintian --pedantic --info --display-info --fail-on error,warning build/release/quorvel-desktop_*.deb

# O .deb numa raiz limpa de Debian 12 (build/raizes/, feita com o mmdebstrap na primeira vez):
# instala com o apt-get, abre o app sob Xvfb, confere que a página pintou e remove sem sobras.
testar-pacote: deb
	@scripts/dependencias.sh raizes
	scripts/testar_pacote.sh bookworm build/release/quorvel-desktop_*.deb

# Os testes do preset dev numa raiz de Debian 13, e o mesmo .deb instalado num Debian 13 limpo.
testar-debian13: deb
	@scripts/dependencias.sh raizes
	scripts/testar_debian13.sh
	scripts/testar_pacote.sh trixie build/release/quorvel-desktop_*.deb

# Compila com testes e roda todos: depuração, depois AddressSanitizer+UBSan e ThreadSanitizer.
test: dev
	$(MAKE) --no-print-directory asan tsan

# Só os testes de depuração (unitários, de rede e de ponta a ponta).
dev: dependencias
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev

# Os mesmos testes com AddressSanitizer + UndefinedBehaviorSanitizer.
asan: dependencias
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Os testes com ThreadSanitizer (concorrência: fila de pedidos, login pendente, E/S).
tsan: dependencias
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# Alvos do libFuzzer (clang 19), FUZZ_SEGUNDOS por alvo (padrão 60); corpus em fuzz/corpus-*/.
fuzz:
	@scripts/dependencias.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/rodar.sh

bench:
	@scripts/dependencias.sh bench
	cmake --preset release
	cmake --build --preset release
	bench/servidor.sh

# Início, quadro vazio e memória do app contra o Chromium --app e o MiniBrowser, no export de
# web/ e numa SPA do npm (BENCH_RODADAS, padrão 5).
bench-inicio:
	@scripts/dependencias.sh bench
	cmake --preset release
	cmake --build --preset release
	bench/inicio.sh

formatar:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
