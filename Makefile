# Os dois comandos do README: `make run` e `make test`. Cada um instala o que falta.
.PHONY: run test bench asan tsan formatar dependencias

WEB ?= web

dependencias:
	@scripts/dependencias.sh build

# Compila em modo release e serve o export de exemplo (Ctrl+C para parar).
run: dependencias
	cmake --preset release
	cmake --build --preset release
	build/release/quorvel-servir $(WEB)

# Compila com testes e roda todos: depuração, depois AddressSanitizer+UBSan e ThreadSanitizer.
test: dependencias
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev
	$(MAKE) --no-print-directory asan tsan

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

formatar:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')
