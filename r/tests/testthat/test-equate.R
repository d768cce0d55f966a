# vordex_equate() against the vordex binary on the bundled forms: the same numbers, bit for bit.

anchor_list <- "3,6,9,12,15,18,21,24,27,30,33,36"

# The result as the command's document: the labels it gave the inputs, without the package's own
# count of population points (which the print test checks against the command's table).
as_command <- function(res, from = NULL, to = NULL, pop = NULL) {
  if (!is.null(from)) res$from$file <- from
  if (!is.null(to)) res$to$file <- to
  if (!is.null(pop)) res$populations$pop1 <- res$populations$pop2 <- pop
  res$populations$points <- NULL
  as_document(res)
}

# Each case: the R arguments beyond from and to, and the same options on the command line;
# frame_pop: population 1 also as a data frame read from its file.
cases <- list(
  list(name = "3PL at D 1.7, the SL link, both equatings",
       r = list(model = "3pl", anchors = kb04_anchors, D = 1.7),
       cli = c("--model", "3pl", "--anchors", anchor_list, "--D", "1.7")),
  list(name = "HB symmetric, screened, bootstrap errors, true scores of one's choosing",
       r = list(model = "3pl", anchors = kb04_anchors, link_method = "hb-symmetric", screen = "robust-z:3.5",
                se = "bootstrap", bootstrap = 20, seed = 3, true_scores = c(10, 20.5, 35.25), from_D = 1.7, to_D = 1.7),
       cli = c("--model", "3pl", "--anchors", anchor_list, "--link-method", "hb-symmetric", "--screen", "robust-z:3.5",
               "--se", "bootstrap", "--bootstrap", "20", "--seed", "3", "--true-scores", "10,20.5,35.25",
               "--from-D", "1.7", "--to-D", "1.7")),
  list(name = "a given link, the book's population 1, scores from 1, no Kolen line, items left out",
       r = list(model = "3pl", A = 1.1, K = -0.5, D = 1.7, pop1 = "POP", synthetic = c(1, 0), score = 1,
                tse_low = "none", exclude_items = c(3, 6), to_exclude_items = "9"),
       cli = c("--model", "3pl", "--A", "1.1", "--K", "-0.5", "--D", "1.7", "--pop1", "POP", "--synthetic", "1,0",
               "--score", "1", "--tse-low", "none", "--exclude-items", "3,6", "--to-exclude-items", "9"),
       frame_pop = TRUE),
  list(name = "2PL by mean/sigma, a grid of its own, population 1 on the FROM scale, population 2 from a file, observed scores only", pl = 2,
       r = list(model = "2pl", anchors = kb04_anchors, link_method = "ms", points = 31, range = c(-5, 5),
                weights = "normal", pop1 = "normal:0.5,1.2", pop1_scale = "from", pop2 = "POP", methods = "ose"),
       cli = c("--model", "2pl", "--anchors", anchor_list, "--link-method", "ms", "--points", "31", "--range", "-5:5",
               "--weights", "normal", "--pop1", "normal:0.5,1.2", "--pop1-scale", "from", "--pop2", "POP",
               "--method", "ose")),
  list(name = "1PL by mean/mean, true scores only", pl = 1,
       r = list(model = "1pl", anchors = "1-12", link_method = "mm", methods = "tse"),
       cli = c("--model", "1pl", "--anchors", "1-12", "--link-method", "mm", "--method", "tse"))
)

for (case in cases) {
  test_that(paste("conversions, link row and the whole document equal the command's:", case$name), {
    n <- if (is.null(case[["pl"]])) 3 else case[["pl"]]
    r <- case$r
    for (p in c("pop1", "pop2")) if (identical(r[[p]], "POP")) r[[p]] <- kb04_pop()
    cli_args <- c(kb04("x", n), kb04("y", n), sub("^POP$", kb04_pop(), case$cli))
    rows <- tempfile(fileext = ".csv")
    on.exit(unlink(rows))
    cli <- run_binary(c(cli_args, "--json", "-", "--csv", rows), "equate")
    expect_equal(cli$status, 0)
    expected <- vordex:::parse_equate_json(cli$out)

    # The package's reader against another writer of the same conversions: the command's CSV rows.
    csv <- vordex:::read_items(rows)
    for (m in c("tse", "ose")) {
      got <- csv[csv$method == m, ]
      if (is.null(expected[[m]])) {
        expect_equal(nrow(got), 0)
        next
      }
      expect_identical(got$score, expected[[m]]$score)
      expect_identical(got$equivalent, expected[[m]]$equivalent)
      cols <- if (m == "tse") "theta" else c("from_freq", "to_freq", "eap", "eap_sd")
      for (col in c(cols, if (!is.null(r$se)) "se")) expect_identical(got[[col]], expected[[m]][[col]], info = col)
    }

    by_file <- do.call(vordex_equate, c(list(kb04("x", n), kb04("y", n)), r))
    expect_s3_class(by_file, "vordex_equate")
    expect_identical(as_command(by_file), expected)

    frames <- list(kb04_frame("x", n), kb04_frame("y", n))
    by_frame <- do.call(vordex_equate, c(frames, r))
    expect_identical(by_frame$from$file, "from (data frame)")
    expect_identical(by_frame$to$file, "to (data frame)")
    expect_identical(as_command(by_frame, from = expected$from$file, to = expected$to$file), expected)
    if (isTRUE(case$frame_pop)) {
      r$pop1 <- utils::read.csv(kb04_pop())
      by_pop <- do.call(vordex_equate, c(frames, r))
      expect_identical(by_pop$populations$pop1, "pop1 (data frame)")
      expect_identical(by_pop$populations$points, by_file$populations$points)
      expect_identical(as_command(by_pop, from = expected$from$file, to = expected$to$file, pop = kb04_pop()), expected)
    }

    # The print method: the command's table, line for line; for data frames with their labels.
    table <- run_binary(cli_args, "equate")
    if (!is.null(expected$ose)) {
      # The package counts the populations' points itself: the command's table says how many it read.
      counts <- regmatches(table$out, regexec("population 1 .*, ([0-9]+) points; population 2 .*, ([0-9]+) points;", table$out))[[1]]
      expect_identical(by_file$populations$points, c(pop1 = as.integer(counts[2]), pop2 = as.integer(counts[3])))
    }
    expect_identical(capture.output(print(by_file)), strsplit(table$out, "\n")[[1]])
    labelled <- sub(expected$to$file, "to (data frame)", sub(expected$from$file, "from (data frame)", table$out, fixed = TRUE), fixed = TRUE)
    expect_identical(capture.output(print(by_frame)), strsplit(labelled, "\n")[[1]])
  })
}

test_that("the link row: method, constants, anchors, and the anchors the screen dropped", {
  res <- vordex_equate(kb04("x"), kb04("y"), model = "3pl", anchors = kb04_anchors, D = 1.7, screen = "robust-z:3.5",
                       methods = "tse", true_scores = 20)
  expect_identical(names(res$link), c("method", "symmetric", "A", "K", "converged", "anchors", "flagged"))
  expect_identical(res$link$flagged[[1]], "27")
  given <- vordex_equate(kb04("x"), kb04("y"), model = "3pl", A = 1.25, K = 0.125, methods = "tse", true_scores = 20)
  expect_identical(given$link$method, "given")
  expect_identical(c(given$link$A, given$link$K), c(1.25, 0.125))
  expect_false("flagged" %in% names(given$link))
})

test_that("a true score without a root comes back unconverged with the engine's warning", {
  flat <- data.frame(item = 1:4, a = 1e-7, b = c(0, 0.5, -0.5, 1))
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  vordex:::write_items_csv(flat, file)
  cli <- run_binary(c(file, file, "--model", "2pl", "--A", "1", "--K", "0", "--method", "tse", "--json", "-"), "equate")
  expect_equal(cli$status, 1)
  expect_warning(res <- vordex_equate(flat, flat, model = "2pl", A = 1, K = 0, methods = "tse"),
                 gsub(file, "from (data frame)", cli$err, fixed = TRUE), fixed = TRUE)
  expect_identical(as_command(res, from = file, to = file), vordex:::parse_equate_json(cli$out))
  expect_identical(res$tse$converged, c(TRUE, FALSE, TRUE, FALSE, TRUE))
  expect_identical(is.na(res$tse$equivalent), c(FALSE, TRUE, FALSE, TRUE, FALSE))
})

# Each case: the R call's arguments beyond from and to, and the command line's options.
bad_equate <- list(
  list(r = list(anchors = 1:3), cli = c("--anchors", "1-3")),
  # Without anchors the shared item names pair; TO anchors without FROM ones pair nothing.
  list(r = list(model = "3pl", to_anchors = 1:3), cli = c("--model", "3pl", "--to-anchors", "1-3")),
  list(r = list(model = "3pl", A = 1.1), cli = c("--model", "3pl", "--A", "1.1")),
  list(r = list(model = "3pl", A = 1, K = 0, anchors = 1:3), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--anchors", "1-3")),
  list(r = list(model = "3pl", A = 0, K = 0), cli = c("--model", "3pl", "--A", "0", "--K", "0")),
  list(r = list(model = "3pl", anchors = 1:3, link_method = "xx"), cli = c("--model", "3pl", "--anchors", "1-3", "--link-method", "xx")),
  list(r = list(model = "3pl", anchors = 1:3, methods = "xse"), cli = c("--model", "3pl", "--anchors", "1-3", "--method", "xse")),
  list(r = list(model = "3pl", anchors = 3, link_method = "ms"), cli = c("--model", "3pl", "--anchors", "3", "--link-method", "ms")),
  list(r = list(model = "3pl", A = 1, K = 0, pop1 = "no-such-population.csv"),
       cli = c("--model", "3pl", "--A", "1", "--K", "0", "--pop1", "no-such-population.csv")),
  list(r = list(model = "3pl", A = 1, K = 0, pop1 = "normal:0,-1"), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--pop1", "normal:0,-1")),
  list(r = list(model = "3pl", A = 1, K = 0, true_scores = c(3, 40)),
       cli = c("--model", "3pl", "--A", "1", "--K", "0", "--true-scores", "3,40")),
  list(r = list(model = "3pl", A = 1, K = 0, se = "jackknife"), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--se", "jackknife")),
  list(r = list(model = "3pl", A = 1, K = 0, score = 2), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--score", "2")),
  list(r = list(model = "3pl", A = 1, K = 0, synthetic = c(0, 0)), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--synthetic", "0,0")),
  list(r = list(model = "3pl", A = 1, K = 0, exclude_items = "1-36"),
       cli = c("--model", "3pl", "--A", "1", "--K", "0", "--exclude-items", "1-36")),
  list(r = list(model = "3pl", A = 1, K = 0, colour = "red"), cli = c("--model", "3pl", "--A", "1", "--K", "0", "--colour=red"))
)

test_that("bad options and files give an R error with the engine's own message", {
  for (case in bad_equate) {
    cli <- run_binary(c(kb04("x"), kb04("y"), case$cli), "equate")
    expect_true(cli$status != 0)
    expect_true(nzchar(cli$err))
    expect_error(do.call(vordex_equate, c(list(kb04("x"), kb04("y")), case$r)), cli$err, fixed = TRUE,
                 info = paste(case$cli, collapse = " "))
  }
})

test_that("a bad cell of a data frame, items or population, is named as the data frame's", {
  x <- kb04_frame("x")
  x$b[3] <- NA
  expect_error(vordex_equate(x, kb04_frame("y"), model = "3pl", A = 1, K = 0),
               "vordex equate: from (data frame):4: column 3 (b): the cell is empty", fixed = TRUE)
  pop <- data.frame(theta = c(-1, 0, 1), weight = c(0.25, -0.5, 0.25))
  expect_error(vordex_equate(kb04("x"), kb04("y"), model = "3pl", A = 1, K = 0, pop1 = pop),
               "vordex equate: pop1 (data frame):3: column 2 (weight): a weight below 0", fixed = TRUE)
  expect_error(vordex_equate(kb04("x"), kb04("y"), model = "3pl", A = 1, K = 0, pop2 = pop[, "theta", drop = FALSE]),
               "vordex equate: pop2 (data frame):1: the header needs the columns theta and weight", fixed = TRUE)
})

test_that("no input takes the session down: odd inputs are R errors", {
  x <- kb04_frame("x")
  y <- kb04_frame("y")
  odd <- list(
    list(from = NULL, to = y),
    list(from = x[0, ], to = y),
    list(from = x, to = y, pop1 = NA_character_),
    list(from = x, to = y, pop1 = list(theta = 0, weight = 1)),
    list(from = x, to = y, pop1 = data.frame()),
    list(from = x, to = y, pop1 = data.frame(theta = numeric(), weight = numeric())),
    list(from = x, to = y, pop1 = data.frame(theta = c(NaN, Inf), weight = c(1, 1))),
    list(from = x, to = y, pop1 = matrix(1:4, 2)),
    list(from = x, to = y, true_scores = NA),
    list(from = x, to = y, true_scores = numeric()),
    list(from = x, to = y, K = Inf),
    list(from = x, to = y, A = "one"),
    list(from = x, to = y, json = "x.json"),
    list(from = x, to = y, 5)
  )
  for (args in odd) {
    if (is.null(args$A)) args$A <- 1
    if (is.null(args$K)) args$K <- 0
    expect_error(do.call(vordex_equate, c(args, list(model = "3pl"))))
  }
  # The engine is still there afterwards.
  expect_s3_class(vordex_equate(x, y, model = "3pl", A = 1, K = 0, methods = "tse"), "vordex_equate")
})
