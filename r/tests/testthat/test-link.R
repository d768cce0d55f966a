# vordex_link() against the vordex binary on the bundled forms: the same numbers, bit for bit.

# Each case: the R arguments beyond from, to and model, and the same options on the command line.
cases <- list(
  list(name = "3PL, every method", model = "3pl", r = list(anchors = kb04_anchors),
       cli = c("--anchors", "3,6,9,12,15,18,21,24,27,30,33,36")),
  list(name = "2PL, symmetric, normal weights, a grid of its own", model = "2pl", pl = 2,
       r = list(anchors = kb04_anchors, symmetric = TRUE, weights = "normal", points = 31, range = c(-3, 3.5)),
       cli = c("--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--symmetric", "--weights", "normal", "--points", "31", "--range", "-3:3.5")),
  list(name = "1PL, two methods", model = "1pl", pl = 1, r = list(anchors = "1-12", methods = c("sl", "mm")),
       cli = c("--anchors", "1-12", "--method", "sl,mm")),
  list(name = "3PL, TO anchors of other numbers, normal metric", model = "3pl",
       r = list(anchors = c(3, 6, 9, 12), to_anchors = c(6, 3, 12, 9), from_metric = "normal", to_metric = "normal"),
       cli = c("--anchors", "3,6,9,12", "--to-anchors", "6,3,12,9", "--from-metric", "normal", "--to-metric", "normal")),
  list(name = "3PL, jackknife, screening", model = "3pl",
       r = list(anchors = kb04_anchors, se = "jackknife", screen = "robust-z:2.5"),
       cli = c("--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--se", "jackknife", "--screen", "robust-z:2.5")),
  list(name = "3PL, bootstrap, HB applied to the items", model = "3pl",
       r = list(anchors = kb04_anchors, se = "bootstrap", bootstrap = 40, seed = 7, out_method = "hb"),
       cli = c("--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--se", "bootstrap", "--bootstrap", "40",
               "--seed", "7", "--out-method", "hb"), applied = "hb")
)

for (case in cases) {
  test_that(paste("results, items and the whole document equal the command's:", case$name), {
    n <- if (is.null(case[["pl"]])) 3 else case[["pl"]]
    out <- tempfile(fileext = ".csv")
    rows <- tempfile(fileext = ".csv")
    on.exit(unlink(c(out, rows)))
    cli <- run_binary(c(kb04("x", n), kb04("y", n), "--model", case$model, case$cli, "--json", "-", "--out", out,
                        "--csv", rows))
    expect_equal(cli$status, 0)
    expected <- vordex:::parse_link_json(cli$out, case$r$out_method)
    expected_items <- vordex:::read_items(out)

    # The package's own readers against what they read: the command's CSV rows (another writer of
    # the same results) and the items carried by the applied method's A and K as the engine does it.
    csv <- vordex:::read_items(rows)
    expect_identical(expected$results$method, tolower(csv$method))
    expect_identical(expected$results$A, csv$A)
    expect_identical(expected$results$K, csv$K)
    x <- kb04_frame("x", n)
    expect_identical(expected$applied, if (is.null(case$applied)) "sl" else case$applied)
    m <- expected$results[expected$results$method == expected$applied &
                            !expected$results$symmetric, ]
    normal <- identical(case$r$from_metric, "normal")
    expect_identical(expected_items$item, as.character(x$item))
    expect_identical(expected_items$b, m$A * x$b + m$K)
    if (!is.null(x$a)) {
      a <- (if (normal) x$a * 1.702 else x$a) / m$A
      expect_identical(expected_items$a, if (normal) a / 1.702 else a)
    }
    if (!is.null(x$c)) expect_identical(expected_items$c, x$c)

    by_file <- do.call(vordex_link, c(list(kb04("x", n), kb04("y", n), model = case$model), case$r))
    expect_s3_class(by_file, "vordex_link")
    expect_identical(by_file$items, expected_items)
    expect_identical(as_document(by_file), expected)

    by_frame <- do.call(vordex_link, c(list(kb04_frame("x", n), kb04_frame("y", n), model = case$model), case$r))
    expect_identical(by_frame$items, expected_items)
    frame_doc <- as_document(by_frame)
    expect_identical(frame_doc$from$file, "from (data frame)")
    frame_doc$from$file <- expected$from$file
    frame_doc$to$file <- expected$to$file
    expect_identical(frame_doc, expected)
  })
}

test_that("items of mixed models, each row its own, need no model: the command's results", {
  dir <- file.path(vordex_repo(), "tests", "link", "data", "mixed", "3pl-gpcm")
  pairs <- utils::read.csv(file.path(dir, "anchors.csv"))
  files <- file.path(dir, c("from.csv", "to.csv"))
  cli <- run_binary(c(files, "--anchors", paste(pairs$from_position, collapse = ","),
                      "--to-anchors", paste(pairs$to_position, collapse = ","), "--json", "-"))
  expect_equal(cli$status, 0)
  expected <- vordex:::parse_link_json(cli$out)
  expect_identical(expected$model, "mixed")
  frames <- lapply(files, utils::read.csv)
  for (inputs in list(as.list(files), frames)) {
    res <- vordex_link(inputs[[1]], inputs[[2]], anchors = pairs$from_position, to_anchors = pairs$to_position)
    expect_identical(plain(res), expected$results)
  }
  expect_error(vordex_link(kb04("x"), kb04("y"), anchors = 1:3), "vordex link: --model is required", fixed = TRUE)
})

test_that("a data frame's every digit reaches the engine: values that 15 digits would round", {
  x <- kb04_frame("x")
  y <- kb04_frame("y")
  x$a <- x$a * (1 + 1e-15)  # changes the last binary digits of the slopes only
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  vordex:::write_items_csv(x, file)
  expect_identical(utils::read.csv(file)$a, x$a)
  expect_identical(plain(vordex_link(x, y, model = "3pl", anchors = kb04_anchors)),
                   plain(vordex_link(file, kb04("y"), model = "3pl", anchors = kb04_anchors)))
})

test_that("a method that does not converge comes back with its figures and the engine's warning", {
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(out))
  cli <- run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--anchors", "3", "--json", "-", "--out", out))
  expect_equal(cli$status, 1)
  expect_warning(res <- vordex_link(kb04("x"), kb04("y"), model = "3pl", anchors = 3), cli$err, fixed = TRUE)
  expect_identical(plain(res), vordex:::parse_link_json(cli$out)$results)
  expect_false(res$results$converged[res$results$method == "ms"])
  expect_identical(res$items, vordex:::read_items(out))
})

test_that("the print method shows the method rows as the command's table does", {
  cli <- run_binary(c(kb04("x"), kb04("y"), "--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,27,30,33,36",
                      "--symmetric", "--weights", "normal"))
  table <- strsplit(cli$out, "\n")[[1]]
  rows <- table[seq(grep("^method ", table), length.out = 7)]
  res <- vordex_link(kb04("x"), kb04("y"), model = "3pl", anchors = kb04_anchors, symmetric = TRUE, weights = "normal")
  printed <- capture.output(print(res))
  expect_identical(printed[seq(grep("^method ", printed), length.out = 7)], rows)
  expect_identical(printed[1], table[1])
})

# Each case: the R call's arguments beyond from and to, and the command line's options.
bad <- list(
  list(r = list(model = "3pl", anchors = 99), cli = c("--model", "3pl", "--anchors", "99")),
  list(r = list(model = "4pl", anchors = 1:3), cli = c("--model", "4pl", "--anchors", "1-3")),
  list(r = list(model = "3pl", anchors = 1:3, weights = "heavy"), cli = c("--model", "3pl", "--anchors", "1-3", "--weights", "heavy")),
  list(r = list(model = "3pl", anchors = 1:3, range = c(4, -4)), cli = c("--model", "3pl", "--anchors", "1-3", "--range=4:-4")),
  list(r = list(model = "3pl", anchors = 1:3, points = 0), cli = c("--model", "3pl", "--anchors", "1-3", "--points", "0")),
  list(r = list(model = "3pl", to_anchors = 1:3), cli = c("--model", "3pl", "--to-anchors", "1-3")),
  list(r = list(model = "graded", anchors = 1:3), cli = c("--model", "graded", "--anchors", "1-3")),
  list(r = list(model = "3pl", anchors = 1:3, colour = "red"), cli = c("--model", "3pl", "--anchors", "1-3", "--colour=red"))
)

test_that("bad options and items give an R error with the engine's own message", {
  for (case in bad) {
    cli <- run_binary(c(kb04("x"), kb04("y"), case$cli))
    expect_true(cli$status != 0)
    expect_error(do.call(vordex_link, c(list(kb04("x"), kb04("y")), case$r)), cli$err, fixed = TRUE,
                 info = paste(case$cli, collapse = " "))
  }
})

test_that("a bad cell of a data frame is named as the data frame's, with its row and column", {
  x <- kb04_frame("x")
  x$b[3] <- NA
  expect_error(vordex_link(x, kb04_frame("y"), model = "3pl", anchors = 1:3),
               "vordex link: from (data frame):4: column 3 (b): the cell is empty", fixed = TRUE)
  y <- kb04_frame("y")
  y$c[2] <- Inf
  expect_error(vordex_link(kb04_frame("x"), y, model = "3pl", anchors = 1:3), "to (data frame):3: column 4 (c)", fixed = TRUE)
})

test_that("no input takes the session down: odd inputs are R errors", {
  x <- kb04_frame("x")
  odd <- list(
    list(from = x[0, ], to = kb04_frame("y")),
    list(from = x[, 0], to = kb04_frame("y")),
    list(from = data.frame(item = "a,\"b", a = "x\ny", b = NaN, c = -Inf), to = x),
    list(from = setNames(x, c("item", "a", "a", "c")), to = x),
    list(from = matrix(1:4, 2), to = x),
    list(from = NA_character_, to = x),
    list(from = tempfile(), to = x),
    list(from = x, to = x, anchors = "1-3", symmetric = NA),
    list(from = x, to = x, anchors = list(1, 2)),
    list(from = x, to = x, anchors = 1:3, json = "x.json"),
    list(from = x, to = x, anchors = 1:3, screen = NA)
  )
  for (args in odd) {
    if (is.null(args$anchors)) args$anchors <- 1:3
    expect_error(do.call(vordex_link, c(args, list(model = "3pl"))))
  }
  # The engine is still there afterwards.
  expect_s3_class(vordex_link(x, kb04_frame("y"), model = "3pl", anchors = 1:3), "vordex_link")
})

test_that("only the options given become words of the command line", {
  expect_identical(vordex:::option_args(list(D = 1.7, from_metric = "normal", symmetric = TRUE, se = NULL, strict = FALSE,
                                             range = vordex:::range_text(c(-3, 0.1)))),
                   c("--D=1.7", "--from-metric=normal", "--symmetric", "--range=-3:0.10000000000000001"))
})

test_that("the item reader makes numbers only of columns that are numbers whole", {
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  writeLines(c("item,a,b,note", "7,0.1,1e-3,\"2,5\"", "8,,0x1,12abc"), file)
  items <- vordex:::read_items(file)
  expect_identical(items$item, c("7", "8"))
  expect_identical(items$a, c(0.1, NA))
  expect_identical(items$b, c("1e-3", "0x1"))
  expect_identical(items$note, c("2,5", "12abc"))
})

test_that("a picture names data frames by the expressions given for them, or by the labels given", {
  svg <- tempfile(fileext = ".svg")
  on.exit(unlink(svg))
  vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3), methods = "sl", plot = svg)
  text <- paste(readLines(svg, warn = FALSE), collapse = "\n")
  expect_true(grepl(">Linking kb04_formx_3pl (FROM) onto kb04_formy_3pl (TO)</text>", text, fixed = TRUE))
  expect_false(grepl("vordex-", text, fixed = TRUE))  # no temporary file's name
  vordex_link(kb04_formx_3pl, kb04_formy_3pl, model = "3pl", anchors = seq(3, 36, by = 3), methods = "sl", plot = svg,
              label_from = "Form X")
  text <- paste(readLines(svg, warn = FALSE), collapse = "\n")
  expect_true(grepl(">Linking Form X (FROM) onto kb04_formy_3pl (TO)</text>", text, fixed = TRUE))
})
