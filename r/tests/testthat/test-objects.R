# The results as R objects (coef, vcov, summary, as.data.frame, plot), the pipelines from a link or
# a chain into an equating, and the arguments the package sends.

kb_link <- function(...) vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = kb04_anchors, ...)
triangle_plan <- function() system.file("extdata", "triangle", "plan.csv", package = "vordex")

test_that("the data sets are the bundled files as read.csv() reads them", {
  for (n in 1:3) {
    expect_identical(get(sprintf("kb04_formx_%dpl", n)), kb04_frame("x", n))
    expect_identical(get(sprintf("kb04_formy_%dpl", n)), kb04_frame("y", n))
  }
  expect_identical(kb04_pop_book, utils::read.csv(kb04_pop()))
})

test_that("a link's coef, vcov, tables and summary hold its results", {
  l <- kb_link(se = "jackknife", symmetric = TRUE)
  r <- l$results
  m <- coef(l)
  expect_identical(dimnames(m), list(c("mm", "ms", "hb", "sl", "hb-symmetric", "sl-symmetric"), c("A", "K")))
  expect_identical(unname(m[, "A"]), r$A)
  expect_identical(unname(m["sl-symmetric", "K"]), r$K[r$method == "sl" & r$symmetric])
  expect_identical(l$applied, "sl")
  v <- vcov(l)
  expect_identical(diag(v), c(A = r$se_A[4]^2, K = r$se_K[4]^2))
  expect_identical(vcov(l, "HB-Sym")[["K", "K"]], r$se_K[r$method == "hb" & r$symmetric]^2)
  expect_error(vcov(kb_link()), "no standard errors of method sl", fixed = TRUE)
  expect_error(vcov(l, "xx"), "no method xx in the results", fixed = TRUE)

  expect_identical(as.data.frame(l), tidy_frame(r))
  expect_identical(nrow(subset(as.data.frame(l), method == "sl")), 2L)
  expect_identical(as.data.frame(l, table = "items"), l$items)
  anchors <- as.data.frame(l, table = "anchors")
  expect_identical(anchors$from_number, as.integer(kb04_anchors))

  s <- summary(l)
  expect_s3_class(s, "summary.vordex_link")
  expect_identical(s$coefficients$se_A, r$se_A)
  printed <- capture.output(print(s))
  expect_match(printed[1], "Link of from (data frame) (FROM, 36 items) onto to (data frame) (TO, 36 items), model 3pl, 12 anchor pairs",
               fixed = TRUE)
  expect_length(grep("^ +sl +TRUE ", printed), 1L)
})

test_that("a link's drift panels pair each anchor's carried parameters with its TO ones", {
  l <- kb_link(methods = "hb")
  d <- vordex:::anchor_drift(l)
  x <- kb04_formx_3pl[kb04_anchors, ]
  y <- kb04_formy_3pl[kb04_anchors, ]
  hb <- l$results[l$results$method == "hb", ]
  expect_identical(d$locations$from, hb$A * x$b + hb$K)
  expect_identical(d$locations$to, y$b)
  expect_identical(d$slopes$from, x$a / hb$A)
  expect_identical(d$slopes$to, y$a)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(l), l)
  expect_identical(graphics::par("mfrow"), c(1L, 1L))
})

test_that("an equating's coef, conversions table and summary hold its results", {
  eq <- vordex_equate(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = kb04_anchors, link_method = "HB",
                      se = "bootstrap", bootstrap = 20, seed = 2)
  expect_identical(coef(eq), matrix(c(eq$link$A, eq$link$K), 1, dimnames = list("hb", c("A", "K"))))
  long <- as.data.frame(eq)
  expect_identical(long$method, rep(c("tse", "ose"), c(nrow(eq$tse), nrow(eq$ose))))
  expect_identical(long$equivalent, c(eq$tse$equivalent, eq$ose$equivalent))
  expect_identical(long$se, c(eq$tse$se, eq$ose$se))
  expect_identical(long$theta[long$method == "tse"], eq$tse$theta)
  expect_true(all(is.na(long$eap[long$method == "tse"])))
  expect_identical(as.data.frame(eq, table = "link"), tidy_frame(eq$link))
  s <- summary(eq)$conversions
  expect_identical(s$scores, c(37L, 37L))
  expect_identical(s$mean_difference[2], mean(eq$ose$equivalent - eq$ose$score))
  expect_identical(s$mean_se[1], mean(eq$tse$se, na.rm = TRUE))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(eq), eq)
})

test_that("a chain's coef, vcov, tables and summary hold its results", {
  ch <- vordex_chain(triangle_plan(), model = "3pl", methods = c("SL", "Haberman"), se = "jackknife", items = TRUE)
  f <- ch$forms
  expect_identical(unique(f$method), c("sl", "haberman"))
  sl <- cbind(A = f$A[1:3], K = f$K[1:3])
  rownames(sl) <- f$form[1:3]
  expect_identical(coef(ch), sl)
  expect_identical(coef(ch, "haberman")[, "A"], stats::setNames(f$A[4:6], f$form[4:6]))
  x <- f[f$form == "X" & f$method == "haberman", ]
  expect_identical(diag(vcov(ch, "X", "haberman")), c(A = x$se_A^2, K = x$se_K^2))
  expect_error(coef(ch, "hb"), "the chain has no method hb", fixed = TRUE)
  expect_identical(f$path[f$method == "sl"], c("Y > Z", "Z", "X > Z"))
  expect_identical(as.data.frame(ch, table = "paths"), tidy_frame(ch$all_paths))
  resid <- as.data.frame(ch, table = "residuals")
  expect_identical(unique(resid$method), "haberman")
  expect_identical(resid$residual, ch$simultaneous$haberman$residuals$residual)
  items <- as.data.frame(ch, table = "items")
  expect_identical(items$b[items$form == "X"], ch$items$X$b)
  expect_identical(sort(unique(items$form)), c("X", "Y", "Z"))
  expect_identical(summary(ch)$forms$A, f$A)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(ch), ch)
})

test_that("an equating from a link or a chain is the command's equating on their constants, bit for bit", {
  l <- kb_link(D = 1.7)
  eq <- vordex_equate(link = l, true_scores = c(10, 20))
  hb <- vordex_equate(link = l, link_method = "hb", methods = "tse", true_scores = 10)
  expect_identical(eq$link$source, "sl")
  expect_identical(c(eq$link$A, eq$link$K), unname(coef(l)["sl", ]))
  expect_identical(c(hb$link$A, hb$link$K), unname(coef(l)["hb", ]))
  ak <- function(m) c("--A", sprintf("%.17g", m[1]), "--K", sprintf("%.17g", m[2]))
  cli <- run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--D", "1.7", ak(coef(l)["sl", ]), "--true-scores", "10,20",
                      "--json", "-"), "equate")
  expected <- vordex:::parse_equate_json(cli$out)
  expect_identical(eq$tse, expected$tse)
  expect_identical(eq$ose, expected$ose)
  expect_error(vordex_equate(link = l, link_method = "sl-symmetric"), "link has no constants of method sl-symmetric", fixed = TRUE)
  expect_error(vordex_equate(kb04("x"), link = l), "leave out from, to, A and K", fixed = TRUE)

  kb <- data.frame(from = "X", to = "Y", anchors = paste(kb04_anchors, collapse = ","))
  ch <- vordex_chain(kb, forms = list(X = kb04_formx_3pl, Y = kb04("y")), model = "3pl", methods = c("hb", "sl"))
  by_chain <- vordex_equate(chain = ch, form = "X", link_method = "sl", methods = "tse")
  x <- ch$forms[ch$forms$form == "X" & ch$forms$method == "sl", ]
  cli <- run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", ak(c(x$A, x$K)), "--method", "tse", "--json", "-"), "equate")
  expect_identical(by_chain$tse, vordex:::parse_equate_json(cli$out)$tse)
  expect_identical(by_chain$link$source, "sl:X>Y")
  expect_error(vordex_equate(chain = ch, form = "W"), "the chain has no form W", fixed = TRUE)
})

test_that("every default is the command's: the functions send only the arguments given", {
  for (f in list(vordex_link, vordex_equate, vordex_chain)) {
    defaults <- formals(f)
    defaults <- defaults[setdiff(names(defaults), c("from", "to", "plan", "..."))]
    given <- Filter(function(d) !(is.null(d) || identical(d, FALSE)), defaults)
    expect_identical(names(given), character())
  }
  # The engine's default grid reaches R unchanged.
  expect_identical(length(kb_link(methods = "mm")$grid$points),
                   length(vordex:::parse_link_json(run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--anchors", "3-36",
                                                               "--json", "-"))$out)$grid$points))
})

test_that("help = TRUE prints the command's help; a method name is read in any case", {
  for (case in list(list(f = vordex_link, cmd = "link"), list(f = vordex_equate, cmd = "equate"),
                    list(f = vordex_chain, cmd = "chain"))) {
    cli <- run_binary("--help", case$cmd)
    printed <- capture.output(text <- case$f(help = TRUE))
    expect_identical(printed, strsplit(cli$out, "\n")[[1]])
    expect_identical(text, paste0(cli$out, "\n"))
  }
  expect_identical(vordex:::method_key(c(" HB-Sym", "sl", "Haberman-Robust", "mm-symmetric")),
                   data.frame(method = c("hb", "sl", "haberman-robust", "mm-symmetric"), symmetric = c(TRUE, FALSE, FALSE, FALSE)))
  expect_identical(kb_link(methods = c("SL", " hb"))$results$method, c("sl", "hb"))
  expect_identical(vordex_methods()$method, c("mm", "ms", "hb", "sl", "mgm"))
  # Every method of the engine's table is taken and given back by its name.
  every <- vordex_methods()$method
  expect_identical(kb_link(methods = toupper(every))$results$method, every)
})

test_that("odd populations and names are R errors that say what is wrong, or work", {
  eq <- vordex_equate(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", A = 1, K = 0, pop1 = NULL, methods = "ose")
  expect_identical(eq$populations$pop1, "normal")
  bad <- rawToChar(as.raw(c(0x59, 0xff)))  # a byte that is not UTF-8, no encoding declared
  forms <- list(X = kb04_formx_3pl, Y = kb04_formy_3pl)
  plan <- data.frame(from = "X", to = "Y", anchors = "3-36")
  names(forms)[2] <- bad
  plan$to <- bad
  if (isTRUE(l10n_info()[["UTF-8"]]))
    expect_error(vordex_chain(plan, forms = forms, model = "3pl", methods = "mm"), "a form's name is not UTF-8 text: \"Y\\xff\"",
                 fixed = TRUE)
  latin <- iconv("Y\u00e9", "UTF-8", "latin1")
  names(forms)[2] <- latin
  plan$to <- latin
  ch <- vordex_chain(plan, forms = forms, model = "3pl", methods = "mm")
  expect_identical(ch$base, "Y\u00e9")
  expect_error(vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = 1:3, help = "yes"),
               "help = TRUE prints the command's help; help takes no other value", fixed = TRUE)
  expect_s3_class(vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = 1:3, help = FALSE), "vordex_link")
})

test_that("an interrupt during a long bootstrap stops it and leaves the session usable", {
  skip_on_cran()
  dir <- tempfile("interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "run.R")
  # The script starts the bootstrap again if it ends before an interrupt reaches it (a fast machine)
  # or if one lands before the engine has it (R itself takes that one); once the engine has stopped
  # on one, the script says so, and the test sends no more.
  writeLines(c(
    "library(vordex)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(file.path(dir, "pid"))),
    "repeat {",
    "  r <- tryCatch(vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = '3pl', anchors = seq(3, 36, 3),",
    "                            se = 'bootstrap', bootstrap = 100000),",
    "                vordex_interrupt = function(e) conditionMessage(e), interrupt = function(e) NULL)",
    "  if (is.character(r)) break",
    "}",
    sprintf("writeLines('stopped', %s)", deparse(file.path(dir, "stopped"))),
    "repeat {",
    "  after <- tryCatch(vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = '3pl', anchors = seq(3, 36, 3),",
    "                                methods = 'mm'), interrupt = function(e) NULL)",
    "  if (!is.null(after)) break",
    "}",
    sprintf("writeLines(c(r, sprintf('%%.17g', coef(after))), %s)", deparse(file.path(dir, "done")))), script)
  system2(file.path(R.home("bin"), "Rscript"), shQuote(script), wait = FALSE, stdout = FALSE, stderr = FALSE,
          env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  pid_file <- file.path(dir, "pid")
  for (i in 1:600) if (!file.exists(pid_file)) Sys.sleep(0.1)
  pid <- as.integer(readLines(pid_file))
  stopped <- file.path(dir, "stopped")
  for (i in 1:120) {
    Sys.sleep(0.5)  # the bootstrap under way
    if (file.exists(stopped)) break
    tools::pskill(pid, tools::SIGINT)
  }
  done <- file.path(dir, "done")
  for (i in 1:600) if (!file.exists(done)) Sys.sleep(0.1)
  got <- readLines(done)
  expect_identical(got[1], "vordex link: interrupted")
  mm <- kb_link(methods = "mm")$results
  expect_identical(as.double(got[2:3]), c(mm$A, mm$K))
})
