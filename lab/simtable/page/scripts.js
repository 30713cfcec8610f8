// Shows the fields of the chosen strategy and makes them required; the
// fields of every other strategy are hidden and no longer required.

function toggleSquaresOptions() {
    const strategyDropdown = document.getElementById('option_menu_strategy');
    const squaresContainer = document.getElementById('squares_container');
    const squaresCount = document.getElementById('squares_count');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Squares') {
            squaresContainer.classList.remove('hidden');
            squaresCount.setAttribute('required', 'required');
        } else {
            squaresContainer.classList.add('hidden');
            squaresCount.removeAttribute('required');
        }
    });
}

function togglePickMyNumberOptions() {
    const strategyDropdown = document.getElementById('option_menu_strategy');
    const pickMyNumberContainer = document.getElementById('pickMyNumber_container');
    const pickMyNumberInput = document.getElementById('pickMyNumber_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'pickMyNumber') {
            pickMyNumberContainer.classList.remove('hidden');
            pickMyNumberInput.setAttribute('required', 'required');
        } else {
            pickMyNumberContainer.classList.add('hidden');
            pickMyNumberInput.removeAttribute('required');
            pickMyNumberInput.value = "";
        }
    });
}

document.addEventListener('DOMContentLoaded', function () {
    togglePickMyNumberOptions();
    toggleSquaresOptions();
});
